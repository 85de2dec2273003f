// A PAK archive is its entries' data, an index and a footer, little-endian. A text is a 4-byte length and its bytes.
//
//   footer, 61 bytes, or 189 with an unread tail    index
//     16  1  nonzero: the index is encrypted          the mount point text, a signed 4-byte count, then the records
//     17  4  0x5A6F12E1                             record
//     21  4  version, 3 to 8                          the name text, then
//     25  8  offset of the index                       0  8  offset of the entry's data
//     33  8  size of the index                        24  4  compression; 1 byte from version 8 on
//     41 20  SHA-1 of the plain index                 20 bytes
//                                                     when compressed, a 4-byte count and 16 bytes per block
//                                                     5 bytes

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <vector>

#include "data/OpenSsl.h"
#include "update/chunking/Chunkers.h"
#include "update/chunking/FileRange.h"

namespace Tarn {
namespace {

// The long footer is the short one followed by 128 more bytes, so its fields have the same offsets
// from its own start.
constexpr uint64_t kLongFooterSize = 189;
constexpr uint64_t kShortFooterSize = 61;
constexpr uint32_t kPakIdentifier = 0x5A6F12E1;
constexpr uint32_t kOldestVersion = 3;
// Below this version the footer's encryption byte is ignored and the index is taken as plain.
constexpr uint32_t kEncryptionVersion = 4;
constexpr uint32_t kLatestVersion = 8;

struct PakFooter {
    uint32_t version;
    bool encrypted;
    uint64_t indexOffset;
    uint64_t indexSize;
    std::string indexHash;
};

// Takes fields off the front of the index. Once one is missing, all give 0 and Ok is false.
class IndexReader {
public:
    explicit IndexReader(std::string_view index) : rest_(index) {}

    bool Ok() const { return ok_; }

    // Failure is sticky: once ok_ is false it stays so and rest_ no longer moves. A caller can
    // therefore take a run of fields and test Ok once at the end. The size is compared in 64 bits,
    // before the cast.
    void Skip(uint64_t size) {
        ok_ = ok_ && size <= rest_.size();
        if (ok_) rest_.remove_prefix(static_cast<size_t>(size));
    }

    // The field's address is kept before Skip moves past it, and is read only once Skip has found
    // enough bytes. With 3 bytes left, taking a uint32_t gives 0, and so does a uint8_t taken
    // after it.
    template <std::integral T>
    T Take() {
        const char* field = rest_.data();
        Skip(sizeof(T));
        return ok_ ? LoadLittleEndian<T>(field) : 0;
    }

    // A missing length reads as 0, and skipping 0 bytes does not clear the failure.
    void SkipText() { Skip(Take<uint32_t>()); }

private:
    std::string_view rest_;
    bool ok_ = true;
};

// One read of the last 189 bytes serves both layouts: the long footer starts at byte 0 of the tail
// and the short one at 189 - 61 = 128. The long one is tried first, and the identifier at offset
// 17 decides. Once it matches, an unsupported version fails at once instead of trying the other
// layout.
Maybe<PakFooter> ReadFooter(const FileRange& file) {
    if (file.Size() < kLongFooterSize) return MakeFailure("Truncated PAK file of size {size}", file.Size());
    TARN_ASSIGN(const std::string tail, file.Read(file.Size() - kLongFooterSize, kLongFooterSize));
    for (const uint64_t size : {kLongFooterSize, kShortFooterSize}) {
        const char* footer = tail.data() + tail.size() - size;
        if (LoadLittleEndian<uint32_t>(footer + 17) != kPakIdentifier) continue;
        const auto version = LoadLittleEndian<uint32_t>(footer + 21);
        if (version < kOldestVersion || version > kLatestVersion) {
            return MakeFailure("Unsupported PAK file version {version}", version);
        }
        return PakFooter{.version = version,
                         .encrypted = version >= kEncryptionVersion && footer[16] != 0,
                         .indexOffset = LoadLittleEndian<uint64_t>(footer + 25),
                         .indexSize = LoadLittleEndian<uint64_t>(footer + 33),
                         .indexHash = std::string(footer + 41, SHA_DIGEST_LENGTH)};
    }
    return Failure("Invalid PAK file identifier");
}

// AES-256 in ECB mode, without padding.
Maybe<void> DecryptIndex(std::string& index, std::string_view key, std::string_view plainHash) {
    constexpr size_t kKeySize = 32;
    constexpr size_t kBlockSize = 16;
    if (key.size() < kKeySize) return MakeFailure("Invalid PAK {size}-byte key", key.size());
    if (index.size() % kBlockSize != 0) return MakeFailure("Invalid PAK file index of size {size}", index.size());

    InitializeOpenSsl();
    const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> cipher(EVP_CIPHER_CTX_new());
    auto* bytes = reinterpret_cast<unsigned char*>(index.data());
    int decrypted = 0;
    // Padding has to be off before the update: otherwise OpenSSL would hold back the last block
    // for a final call, which is not made here. The cast to int cannot overflow, because ReadIndex
    // limits the index to kMaxArchiveIndexSize.
    if (!cipher ||
        !EVP_DecryptInit(cipher.get(), EVP_aes_256_ecb(), reinterpret_cast<const unsigned char*>(key.data()),
                         nullptr) ||
        !EVP_CIPHER_CTX_set_padding(cipher.get(), 0) ||
        !EVP_DecryptUpdate(cipher.get(), bytes, &decrypted, bytes, static_cast<int>(index.size()))) {
        return MakeFailure("Error decrypting PAK file index: {error}", OpenSslErrorText().Message());
    }

    std::string hash(SHA_DIGEST_LENGTH, '\0');
    SHA1(bytes, index.size(), reinterpret_cast<unsigned char*>(hash.data()));
    if (hash != plainHash) return Failure("Incorrect PAK file key");
    return kSuccess;
}

// The offset is checked before it is subtracted, so the subtraction cannot wrap: in a file of 1000
// bytes with the index at 900, a size up to 100 passes. The size limit comes before the read,
// which allocates that many bytes. The hash is compared for encrypted indexes only.
Maybe<std::string> ReadIndex(const FileRange& file, const PakFooter& footer, std::string_view key) {
    if (footer.encrypted && key.empty()) return Failure("PAK file key wasn't provided");
    if (footer.indexOffset > file.Size()) return Failure("Invalid index offset");
    if (footer.indexSize > file.Size() - footer.indexOffset) return Failure("Invalid index size");
    if (footer.indexSize > kMaxArchiveIndexSize) {
        return MakeFailure("PAK file index too large at {size} bytes", footer.indexSize);
    }
    TARN_ASSIGN(std::string index, file.Read(footer.indexOffset, footer.indexSize));
    if (footer.encrypted) TARN_TRY(DecryptIndex(index, key, footer.indexHash));
    return index;
}

// Returns the offset of the entry's data.
uint64_t TakeRecord(IndexReader& reader, uint32_t version) {
    // Fields must be taken in their stored order, as each step starts where the last one ended.
    // The result means nothing until the caller has checked Ok, since a truncated record may also
    // give 0.
    reader.SkipText();
    const auto offset = reader.Take<uint64_t>();
    reader.Skip(16);
    const uint32_t compression = version < kLatestVersion ? reader.Take<uint32_t>() : reader.Take<uint8_t>();
    reader.Skip(20);
    // The product is computed in 64 bits. In 32 bits a count of 0x10000000 would wrap to 0 and
    // pass as an empty block list. Three blocks skip 4 + 48 bytes.
    if (compression != 0) reader.Skip(uint64_t{16} * reader.Take<uint32_t>());
    reader.Skip(5);
    return offset;
}

Maybe<std::vector<uint64_t>> ReadEntryOffsets(std::string_view index, const PakFooter& footer) {
    IndexReader reader(index);
    reader.SkipText();
    const auto count = reader.Take<int32_t>();
    // Without this check a missing count would read as 0 and look like an archive without entries.
    if (!reader.Ok()) return Failure("Invalid PAK file index");

    std::vector<uint64_t> offsets;
    // The count comes from the file, so no memory is reserved by it. A record takes at least 54
    // bytes in version 8 and 57 before it, so the loop fails soon after the index runs out,
    // whatever the count says.
    for (int32_t record = 0; record < count; ++record) {
        const uint64_t offset = TakeRecord(reader, footer.version);
        if (!reader.Ok()) return MakeFailure("Truncated PAK file index record {record}", record);
        // The first record has to lie at 0 because its offset becomes the first bound, where the
        // regions begin. Later ones may lie anywhere up to the index, in any order.
        if (offset > (record == 0 ? 0 : footer.indexOffset)) {
            return MakeFailure("Invalid offset in PAK file index record {record}", record);
        }
        offsets.push_back(offset);
    }
    return offsets;
}

}  // namespace

// Turns the entries' offsets into bounds and passes on what lies between neighbours. Offsets 0,
// 500 and 200 with the index at 900 in a file of 1100 bytes give 0 to 200, 200 to 500, 500 to 900
// and 900 to 1100. The index and the footer share the last region, and two entries with the same
// offset give an empty one.
Maybe<void> PakChunker(const ChunkingContext& context, uint64_t start, uint64_t end) {
    const FileRange file(context, start, end);
    TARN_ASSIGN(const PakFooter footer, ReadFooter(file));
    TARN_ASSIGN(const std::string index, ReadIndex(file, footer, context.key));
    TARN_ASSIGN(std::vector<uint64_t> bounds, ReadEntryOffsets(index, footer));
    std::ranges::sort(bounds);
    // Appending after the sort keeps the order: no offset exceeds the index's, and ReadIndex has
    // checked that the index starts within the file.
    bounds.insert(bounds.end(), {footer.indexOffset, file.Size()});
    for (size_t i = 1; i < bounds.size(); ++i) TARN_TRY(file.Chunk(bounds[i - 1], bounds[i]));
    return kSuccess;
}

}  // namespace Tarn
