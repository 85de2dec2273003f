/*
 * Assembles small container files byte by byte, and runs the chunking engine over files held in
 * memory. The makers join length-prefixed records with filler and derive each offset and size from
 * the entries, so a test can foresee where the boundaries lie. Indexes are listed out of file
 * order, so a reader can't rely on their order. ChunkBytes feeds such a file to the real chunkers
 * and collects what they report.
 */
#include "tests/support/TestContainers.h"

#include <lz4.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>

#include "core/Bytes.h"
#include "tests/support/TestData.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn::Testing {
namespace {

// The identity type blocks deduction, so each call has to name the width of its field.
template <class T>
std::string Le(std::type_identity_t<T> value) {
    std::string bytes;
    AppendLittleEndian(bytes, value);
    return bytes;
}

// Swapping first and then writing little-endian gives big-endian bytes: 6 becomes 00 00 00 06.
std::string Be32(uint32_t value) { return Le<uint32_t>(ByteSwap32(value)); }
// Stands in the fields that no chunker reads, so that a read at the wrong offset shows.
std::string Filler(size_t size) { return std::string(size, '\x77'); }
std::string Join(const Entries& entries) { return JoinStrings(entries, ""); }

// Gives the start of each entry when they lie back to back: sizes 3 and 5 from 10 on give 10 and
// 13.
std::vector<uint32_t> Offsets(const Entries& entries, uint32_t first) {
    std::vector<uint32_t> offsets;
    for (const std::string& entry : entries) offsets.push_back(std::exchange(first, first + entry.size()));
    return offsets;
}

std::string PakIndex(const Entries& entries, uint32_t version) {
    std::vector<uint32_t> offsets = Offsets(entries, 0);
    // Offsets 0, 10, 20, 30 are listed as 0, 30, 20, 10.
    if (!offsets.empty()) std::reverse(offsets.begin() + 1, offsets.end());  // the first record must be at 0
    std::string index = Le<uint32_t>(4) + "root" + Le<uint32_t>(offsets.size());
    bool compressed = false;
    for (const uint32_t offset : offsets) {
        index += Le<uint32_t>(4) + "name" + Le<uint64_t>(offset) + Filler(16);
        // Before version 8 the field has four bytes, and 256 is stored as 00 01 00 00, so reading
        // only the first byte would take a compressed record for an uncompressed one.
        index += (version < 8 ? Le<uint32_t>(compressed << 8) : Le<uint8_t>(compressed)) + Filler(20);
        // Only compressed records have this list, a count of 2 and 32 bytes, so records differ in
        // length and a reader must parse each to find the next.
        if (compressed) index += Le<uint32_t>(2) + Filler(32);
        index += Filler(5);
        compressed = !compressed;
    }
    return index;
}

// Encrypts in place. There is no final call and so no padding, which means the size must be a
// multiple of 16. The key must have the 32 bytes that AES-256 reads.
void Encrypt(std::string& blocks, const std::string& key) {
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    auto* bytes = reinterpret_cast<uint8_t*>(blocks.data());
    int size = 0;
    EVP_EncryptInit(cipher, EVP_aes_256_ecb(), reinterpret_cast<const uint8_t*>(key.data()), nullptr);
    EVP_EncryptUpdate(cipher, bytes, &size, bytes, blocks.size());
    EVP_CIPHER_CTX_free(cipher);
}

std::string CompressLz4(const std::string& bytes) {
    std::string compressed(LZ4_compressBound(bytes.size()), '\0');
    compressed.resize(LZ4_compress_default(bytes.data(), compressed.data(), bytes.size(), compressed.size()));
    return compressed;
}

}  // namespace

std::string MakePak(const Entries& entries, const PakLayout& layout) {
    const bool encrypted = !layout.key.empty();
    std::string index = PakIndex(entries, layout.version);
    // Rounds up to whole cipher blocks with zeros: 50 bytes become 64.
    if (encrypted) index.resize((index.size() + 15) / 16 * 16);
    std::string hash(SHA_DIGEST_LENGTH, '\0');
    // Taken after the padding but before the encryption, so it matches the index only once that is
    // decrypted.
    SHA1(reinterpret_cast<const uint8_t*>(index.data()), index.size(), reinterpret_cast<uint8_t*>(hash.data()));
    if (encrypted) Encrypt(index, layout.key);

    const std::string data = Join(entries);
    return data + index + Filler(16) + Le<uint8_t>(encrypted) + Le<uint32_t>(0x5A6F12E1) +
           Le<uint32_t>(layout.version) + Le<uint64_t>(data.size()) + Le<uint64_t>(index.size()) + hash +
           Filler(layout.longFooter ? 128 : 0);
}

std::string MakeWad(const Entries& entries, uint8_t version) {
    std::string file = "TW" + Le<uint8_t>(version);
    // In version 2 the count that follows ends at 3 + 93 + 2 + 2 + 4 = 104, where the records of
    // 32 bytes begin.
    file += version == 2 ? Filler(93) + Le<uint16_t>(104) + Le<uint16_t>(32) : Filler(265);
    file += Le<uint32_t>(entries.size());
    // The data follows the whole table: in version 2 with two entries, the first one is at 104 +
    // 64 = 168.
    const std::vector<uint32_t> offsets = Offsets(entries, file.size() + 32 * entries.size());
    for (size_t i = entries.size(); i-- > 0;) {
        file += Le<uint64_t>(i) + Le<uint32_t>(offsets[i]) + Le<uint32_t>(entries[i].size());
        file += Filler(5) + '\0' + Filler(10);
    }
    return file + Join(entries);
}

std::string MakeUnityArchive(const Entries& blocks, const UnityLayout& layout) {
    std::string metadata = Filler(16) + Be32(blocks.size());
    for (const std::string& block : blocks) metadata += Filler(4) + Be32(block.size()) + Filler(2);
    const std::string stored = layout.lz4 ? CompressLz4(metadata) : metadata;

    // The zero bytes are added one by one because appending a literal drops its terminator. Both
    // metadata sizes are equal unless it is compressed. With both layout options on, the flags are
    // 0x40 | 3 | 0x80 = 0xC3.
    const std::string header = std::string("UnityFS") + '\0' + Be32(6) + "5.x.x" + '\0' + "1.0" + '\0' + Filler(8) +
                               Be32(stored.size()) + Be32(metadata.size()) +
                               Be32(0x40 | (layout.lz4 ? 3 : 0) | (layout.metadataAtEnd ? 0x80 : 0));
    return header + (layout.metadataAtEnd ? Join(blocks) + stored : stored + Join(blocks));
}

std::string MakeSection(std::string_view tag, std::string_view data) {
    return std::string(tag).append(Le<uint32_t>(data.size())).append(data);
}

std::string MakeRiff(const Entries& sections) {
    std::string data = "WAVE";
    for (const std::string& section : sections) data += MakeSection("data", section);
    return MakeSection("RIFF", data);
}

std::string MakeSoundBank(const Entries& entries) {
    std::string index;
    std::string data;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string riff = MakeRiff({entries[i]});
        // Inserting at the front lists the last file first. The offset is taken before the file is
        // appended: an entry of 10 bytes makes a RIFF file of 30, so the next one starts at 34.
        index.insert(0, Le<uint32_t>(i) + Le<uint32_t>(data.size()) + Le<uint32_t>(riff.size()));
        data += riff + Filler(4);
    }
    return MakeSection("BKHD", Filler(8)) + MakeSection("DIDX", index) + MakeSection("DATA", data);
}

std::string MakePe(std::string_view image, std::string_view signature, bool pe32Plus) {
    constexpr uint32_t kHeadersSize = 400;
    // Offsets into this string count from the NT headers, so 64 less than in the file.
    std::string nt = Overwrite<uint32_t>(Filler(kHeadersSize - 64), 0, 0x4550);
    nt = Overwrite<uint16_t>(nt, 24, pe32Plus ? 0x20B : 0x10B);
    nt = Overwrite<uint32_t>(nt, 84, kHeadersSize);
    // The certificate table is the fifth data directory, so with a smaller count its entry below
    // would not exist.
    nt = Overwrite<uint32_t>(nt, pe32Plus ? 132 : 116, 5);
    // This directory holds a file offset rather than a memory address: an image of 1000 bytes puts
    // the signature at 1400.
    nt = Overwrite<uint32_t>(nt, pe32Plus ? 168 : 152, signature.empty() ? 0 : kHeadersSize + image.size());
    return ("MZ" + Filler(58) + Le<uint32_t>(64) + nt).append(image).append(signature);
}

Maybe<std::vector<ChunkRecord>> ChunkBytes(std::string_view file, uint8_t format, const ChunkingParameters& parameters,
                                           std::string_view key) {
    const auto read = [&](uint64_t offset, std::span<char> buffer) {
        // The offset is checked first so that the subtraction can't wrap around. In a file of 100
        // bytes, reading 20 at 90 throws, as only 10 are left.
        if (offset > file.size() || buffer.size() > file.size() - offset) throw std::out_of_range("Read past the end");
        file.copy(buffer.data(), buffer.size(), offset);
        return kSuccess;
    };
    std::vector<ChunkRecord> chunks;
    const auto chunkFound = [&](uint64_t id, uint64_t offset, uint32_t size) {
        chunks.push_back({0, offset, id, size});
        return kSuccess;
    };
    const ChunkerRegistry registry = CreateChunkerRegistry();
    TARN_TRY(ChunkingEngine(registry, parameters, key).ChunkFileContent(file.size(), format, read, chunkFound));
    return chunks;
}

}  // namespace Tarn::Testing
