// A PE executable, little-endian:
//
//   DOS header                        NT headers, PE32 / PE32+
//      0  2  "MZ"                         0        4  "PE\0\0"
//     60  4  offset of the NT headers    24        2  0x10B / 0x20B
//                                        84        4  size of all headers
//                                       116 / 132  4  number of data directories
//                                       152 / 168  4  file offset of the certificate table, the fifth directory

#include "update/chunking/Chunkers.h"
#include "update/chunking/FileRange.h"

namespace Tarn {
namespace {

constexpr uint64_t kDosHeaderSize = 64;
// Reaches to the end of a PE32+ header with 16 data directories. PE32 fields end 16 bytes earlier,
// but the same amount is required and read for both types, so the fixed offsets used below are all
// in bounds.
constexpr uint64_t kNtHeadersSize = 264;
// The explicit length keeps the two NULs, at which the view would otherwise end.
constexpr std::string_view kNtSignature("PE\0\0", 4);
constexpr uint16_t kPe32 = 0x10B;
constexpr uint16_t kPe32Plus = 0x20B;

Maybe<std::string> ReadNtHeaders(const FileRange& file) {
    if (file.Size() < kDosHeaderSize) return Failure("Truncated PE file");
    TARN_ASSIGN(const std::string dosHeader, file.Read(0, kDosHeaderSize));
    if (!dosHeader.starts_with("MZ")) return Failure("Invalid PE DOS signature");

    const uint64_t offset = LoadLittleEndian<uint32_t>(&dosHeader[60]);
    // Has to come before the subtraction below, which would wrap for an offset past the end.
    if (offset > file.Size()) return Failure("Invalid PE header offset");
    if (file.Size() - offset < kNtHeadersSize) return Failure("Truncated PE header");
    TARN_ASSIGN(std::string ntHeaders, file.Read(offset, kNtHeadersSize));
    if (!ntHeaders.starts_with(kNtSignature)) return Failure("Invalid PE NT signature");
    return ntHeaders;
}

// The end of the file when it is not signed.
Maybe<uint64_t> FindSignature(const std::string& ntHeaders, uint64_t fileSize) {
    const auto type = LoadLittleEndian<uint16_t>(&ntHeaders[24]);
    if (type != kPe32 && type != kPe32Plus) return MakeFailure("Unsupported PE type {type}", type);
    // From here on PE32+ fields lie 16 bytes further than those of PE32, hence the two offsets for
    // each.
    const auto directoryCount = LoadLittleEndian<uint32_t>(&ntHeaders[type == kPe32 ? 116 : 132]);
    const uint64_t offset = LoadLittleEndian<uint32_t>(&ntHeaders[type == kPe32 ? 152 : 168]);
    // With fewer than five directories there is no certificate entry, and the bytes at its place
    // mean something else.
    return directoryCount >= 5 && offset != 0 ? offset : fileSize;
}

}  // namespace

Maybe<void> PeChunker(const ChunkingContext& context, uint64_t start, uint64_t end) {
    const FileRange file(context, start, end);
    TARN_ASSIGN(const std::string ntHeaders, ReadNtHeaders(file));
    TARN_ASSIGN(const uint64_t signature, FindSignature(ntHeaders, file.Size()));
    const uint64_t headersSize = LoadLittleEndian<uint32_t>(&ntHeaders[84]);
    if (headersSize > file.Size()) return MakeFailure("Invalid PE header size {size}", headersSize);
    // Keeps the three regions below in order and inside the file. Headers of 1024 bytes and a
    // signature at 50000 in a file of 58000 bytes give 0 to 1024, 1024 to 50000 and 50000 to
    // 58000. In an unsigned file the signature equals the file size and the last region is empty.
    if (signature < headersSize || signature > file.Size()) {
        return MakeFailure("Invalid PE signature offset {offset}", signature);
    }

    TARN_TRY(file.ChunkFixedSize(0, headersSize));
    TARN_TRY(file.ChunkFixedSize(headersSize, signature));
    return file.ChunkFixedSize(signature, file.Size());
}

}  // namespace Tarn
