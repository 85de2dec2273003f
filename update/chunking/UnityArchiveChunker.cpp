// A UnityFS archive, big-endian:
//
//   "UnityFS\0", a 4-byte format version and two NUL-terminated version texts, then
//      8  4  compressed size of the metadata
//     12  4  uncompressed size of the metadata
//     16  4  flags: bits 0 to 5 the metadata's compression, bit 7 set when it ends the file
//     20     the metadata unless it ends the file, then the blocks back to back
//
//   metadata                                     block record, 10 bytes
//     16  4  number of blocks                       4  4  size of the block in the file
//     20     one record per block

#include <lz4.h>

#include <algorithm>

#include "update/chunking/Chunkers.h"
#include "update/chunking/FileRange.h"

namespace Tarn {
namespace {

constexpr uint64_t kMaxTextSize = 4 * kKiB;
constexpr uint64_t kVersionSize = 4;
constexpr uint32_t kLatestVersion = 6;
constexpr uint64_t kSizesAndFlagsSize = 20;
constexpr size_t kMetadataHeaderSize = 20;
constexpr size_t kBlockRecordSize = 10;

// The order matters: the enumerators take the values 0 to 4, which are compared with the number
// stored in the flags.
enum class Compression : uint32_t { None, Lzma, Lz4, Lz4Hc, Lzham };

// Here size is the length of everything before the metadata, signature and version texts included,
// and not that of the archive.
struct UnityHeader {
    uint64_t size;
    uint64_t compressedMetadataSize;
    uint64_t metadataSize;
    Compression compression;
    bool metadataAtEnd;
};

// Returns the offset after the signature and the versions.
Maybe<uint64_t> SkipVersions(const FileRange& file) {
    TARN_ASSIGN(std::string text, file.ReadText(0, kMaxTextSize), "Error reading Unity archive signature");
    if (text != "UnityFS") return Failure("Invalid Unity archive signature");
    // The 1 steps over the NUL, so the format version is read at 8 and the first version text at
    // 12. ReadText succeeds only when the NUL lies within the range, so the position never passes
    // the end and the subtraction below cannot wrap.
    uint64_t position = text.size() + 1;

    if (file.Size() - position < kVersionSize) return Failure("Truncated Unity archive");
    TARN_ASSIGN(const std::string bytes, file.Read(position, kVersionSize), "Error reading Unity archive version");
    const auto version = LoadBigEndian<uint32_t>(bytes.data());
    if (version > kLatestVersion) return MakeFailure("Unsupported Unity archive version {version}", version);
    position += kVersionSize;

    TARN_ASSIGN(text, file.ReadText(position, kMaxTextSize), "Error reading Unity archive Unity version");
    position += text.size() + 1;
    TARN_ASSIGN(text, file.ReadText(position, kMaxTextSize), "Error reading Unity archive generator version");
    return position + text.size() + 1;
}

// Reads the 20 bytes after the version texts, of which the first 8 are not used. It vouches for
// two things that later code relies on: both metadata sizes are at most kMaxArchiveIndexSize, and
// so fit an int, and the compressed metadata fits in what follows the header.
Maybe<UnityHeader> ReadHeader(const FileRange& file) {
    TARN_ASSIGN(const uint64_t position, SkipVersions(file));
    if (file.Size() - position < kSizesAndFlagsSize) return Failure("Truncated Unity archive");
    TARN_ASSIGN(const std::string bytes, file.Read(position, kSizesAndFlagsSize), "Error reading Unity archive header");
    const auto flags = LoadBigEndian<uint32_t>(&bytes[16]);
    const UnityHeader header = {.size = position + kSizesAndFlagsSize,
                                .compressedMetadataSize = LoadBigEndian<uint32_t>(&bytes[8]),
                                .metadataSize = LoadBigEndian<uint32_t>(&bytes[12]),
                                .compression = static_cast<Compression>(flags & 0x3F),
                                .metadataAtEnd = (flags & 0x80) != 0};

    for (const uint64_t size : {header.compressedMetadataSize, header.metadataSize}) {
        if (size > kMaxArchiveIndexSize) {
            return MakeFailure("Unity archive metadata size too large at {size} bytes", size);
        }
    }
    if (header.compressedMetadataSize > file.Size() - header.size) {
        return Failure("Invalid Unity archive compressed metadata size");
    }
    return header;
}

Maybe<std::string> DecompressLz4(std::string_view compressed, uint64_t size) {
    constexpr uint64_t kBestRatio = 255;  // a size beyond it is a lie, and gets no memory
    // For 100 compressed bytes that claim to hold 1,000,000, the buffer gets 25,500 bytes. The
    // result then cannot equal the claimed size, and the call fails below.
    std::string bytes(static_cast<size_t>(std::min(size, kBestRatio * compressed.size())), '\0');
    const int result = LZ4_decompress_safe(compressed.data(), bytes.data(), static_cast<int>(compressed.size()),
                                           static_cast<int>(bytes.size()));
    // Catches both malformed data, for which LZ4 returns a negative number, and data that
    // decompresses to fewer bytes than the header states.
    if (result != static_cast<int>(size)) {
        return MakeFailure("Error decompressing Unity archive metadata: LZ4_decompress_safe returned {errorCode}",
                           result);
    }
    return bytes;
}

Maybe<std::string> ReadMetadata(const FileRange& file, const UnityHeader& header) {
    // ReadHeader has checked the compressed size against the file, so this cannot wrap.
    const uint64_t offset = header.metadataAtEnd ? file.Size() - header.compressedMetadataSize : header.size;
    const uint64_t size = header.compression == Compression::None ? header.metadataSize : header.compressedMetadataSize;
    // Still needed after ReadHeader's check: uncompressed metadata is read by its uncompressed
    // size, which has not been compared with the file's until now.
    if (size > file.Size() - offset) return Failure("Truncated Unity archive");
    TARN_ASSIGN(std::string stored, file.Read(offset, size), "Error reading Unity archive metadata");

    switch (header.compression) {
        case Compression::None:
            return stored;
        // LZ4 and LZ4HC differ in how they compress but share one block format, so one decoder
        // serves both.
        case Compression::Lz4:
        case Compression::Lz4Hc:
            return DecompressLz4(stored, header.metadataSize);
        case Compression::Lzma:
        case Compression::Lzham:
            return MakeFailure("Unsupported non-chunk-based compression {compression} in Unity archive",
                               header.compression == Compression::Lzma ? "LZMA" : "LZHAM");
    }
    // Reached for 5 to 63, which the six flag bits can hold but no enumerator names.
    return MakeFailure("Unknown Unity archive compression type: {compression}",
                       static_cast<uint32_t>(header.compression));
}

// The returned view points into the metadata, whose owner must keep it alive. Three blocks need 30
// bytes after the 20-byte header, so at least 50 in all. Bytes after the records are ignored, and
// the product is computed in 64 bits so that a huge count cannot wrap.
Maybe<std::string_view> FindBlockRecords(std::string_view metadata) {
    if (metadata.size() >= kMetadataHeaderSize) {
        const uint64_t size = uint64_t{kBlockRecordSize} * LoadBigEndian<uint32_t>(&metadata[16]);
        metadata.remove_prefix(kMetadataHeaderSize);
        if (size <= metadata.size()) return metadata.substr(0, static_cast<size_t>(size));
    }
    return Failure("Truncated Unity archive metadata");
}

}  // namespace

// Passes on the header, the metadata, each block and then the rest as regions of their own. The
// blocks' offsets are not stored, so each is found by adding up the sizes before it.
Maybe<void> UnityArchiveChunker(const ChunkingContext& context, uint64_t start, uint64_t end) {
    const FileRange file(context, start, end);
    TARN_ASSIGN(const UnityHeader header, ReadHeader(file));
    TARN_ASSIGN(const std::string metadata, ReadMetadata(file, header));
    TARN_ASSIGN(const std::string_view records, FindBlockRecords(metadata));

    // With a header of 50 bytes and 70 bytes of compressed metadata, the blocks start at 120, or
    // at 50 when the metadata ends the file. In that case the metadata's region below is empty.
    uint64_t position = header.size + (header.metadataAtEnd ? 0 : header.compressedMetadataSize);
    TARN_TRY(file.Chunk(0, header.size));
    TARN_TRY(file.Chunk(header.size, position));
    // FindBlockRecords returns whole records only, so the size field at 4 is always within bounds.
    for (size_t at = 0; at < records.size(); at += kBlockRecordSize) {
        const uint64_t blockEnd = position + LoadBigEndian<uint32_t>(&records[at + 4]);
        if (blockEnd > file.Size()) return Failure("Truncated Unity archive");
        TARN_TRY(file.Chunk(position, blockEnd));
        position = blockEnd;
    }
    // Covers whatever follows the last block, such as metadata at the end of the file, so that the
    // regions reach the file's end. It is empty when the blocks already do.
    return file.Chunk(position, file.Size());
}

}  // namespace Tarn
