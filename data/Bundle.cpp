/*
 * Reads and writes bundle files, whose table and footer lie at the end. A reader therefore starts
 * from the file's size: ReadBundleIndex gets the entry count from the footer, finds the table in
 * front of it and checks the entries against the space left for data. The caller turns those
 * entries into offsets by adding up compressed sizes, and ReadBundleChunks fetches a run of
 * neighbours. EncodeBundle goes the other way and builds the whole file in memory.
 */
#include "data/Bundle.h"

#include <memory>

#include "core/Bytes.h"

namespace Tarn {
namespace {

constexpr std::string_view kBundleMagic = "TBUN";
constexpr uint8_t kBundleMajorVersion = 1;

// Equal sizes also rule out padding, since the fields take 8 + 4 + 4 = 16 bytes.
static_assert(sizeof(BundleChunkEntry) == kBundleEntrySize, "entries are read and written as they lie in memory");

// Returns the number of entries.
Maybe<uint32_t> ReadBundleFooter(PatchFileSystem& fileSystem, FileHandle file, uint64_t size) {
    char footer[kBundleFooterSize];
    // For a file shorter than a footer the read itself fails, and says by how much.
    const uint64_t offset = size >= sizeof footer ? size - sizeof footer : 0;
    TARN_TRY(fileSystem.ReadAt(file, offset, footer, sizeof footer), "Error reading bundle footer");
    // The magic is tested before the version and the count, so that neither is taken from a file
    // of another kind.
    if (std::string_view(footer + 16, 4) != kBundleMagic) return Failure("Invalid bundle footer magic");

    const auto major = static_cast<uint8_t>(footer[12]);
    const auto minor = static_cast<uint8_t>(footer[13]);
    if (major > kBundleMajorVersion) {
        return MakeFailure("Unsupported bundle format version {major}.{minor}", major, minor);
    }
    return LoadLittleEndian<uint32_t>(footer + 8);
}

}  // namespace

std::string BundleFileName(uint64_t bundleId) { return FormatId(bundleId).append(kBundleExtension); }

// Adds up in 64 bits, as a few 32-bit sizes can pass 4 GiB. No entries give 0.
uint64_t BundleDataSize(std::span<const BundleChunkEntry> entries) {
    uint64_t size = 0;
    for (const BundleChunkEntry& entry : entries) size += entry.compressedSize;
    return size;
}

Maybe<std::vector<BundleChunkEntry>> ReadBundleIndex(PatchFileSystem& fileSystem, FileHandle file, uint64_t size) {
    TARN_ASSIGN(const uint32_t count, ReadBundleFooter(fileSystem, file, size));
    // The product needs 64 bits: a count of 2^28 already makes a table of 4 GiB.
    const uint64_t tableSize = uint64_t{count} * kBundleEntrySize;
    // Comes before the subtraction, which would wrap around, and before the vector, so a false
    // count cannot allocate more than the file's size. With 1000 bytes and 3 entries the table
    // takes 48, which leaves 932 for data.
    if (size < tableSize + kBundleFooterSize) return Failure("Truncated bundle");
    const uint64_t dataSize = size - tableSize - kBundleFooterSize;

    std::vector<BundleChunkEntry> entries(count);
    TARN_TRY(fileSystem.ReadAt(file, dataSize, entries.data(), tableSize), "Error reading chunk entries");
    uint64_t end = 0;
    for (const BundleChunkEntry& entry : entries) {
        if (entry.id == 0 || entry.uncompressedSize == 0 || entry.compressedSize == 0) {
            return Failure("Invalid chunk in bundle");
        }
        // Tested after each entry, so every chunk in the returned table ends inside the data area.
        end += entry.compressedSize;
        if (end > dataSize) return Failure("Truncated chunk in bundle");
    }
    return entries;
}

// The offset must be where the first entry's chunk begins, and the entries must be neighbours in
// file order, because the run is cut up by their sizes alone: sizes 5 and 3 give bytes 0 to 4 and
// 5 to 7.
Maybe<std::vector<std::string>> ReadBundleChunks(PatchFileSystem& fileSystem, FileHandle file, uint64_t offset,
                                                 std::span<const BundleChunkEntry> entries) {
    const auto size = static_cast<size_t>(BundleDataSize(entries));
    const auto run = std::make_unique_for_overwrite<char[]>(size);
    TARN_TRY(fileSystem.ReadAt(file, offset, run.get(), size), "Error reading from bundle");

    std::vector<std::string> chunks;
    chunks.reserve(entries.size());
    const char* position = run.get();
    for (const BundleChunkEntry& entry : entries) {
        chunks.emplace_back(position, entry.compressedSize);
        position += entry.compressedSize;
    }
    return chunks;
}

Maybe<std::string> EncodeBundle(uint64_t bundleId, std::span<const BundleChunkEntry> entries,
                                std::span<const std::string> chunks) {
    std::string file;
    file.reserve(static_cast<size_t>(BundleDataSize(entries)) + entries.size_bytes() + kBundleFooterSize);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (chunks[i].size() != entries[i].compressedSize) {
            return MakeFailure(FailureCode::InvalidArgument, "Invalid downloaded chunk compressed size of {size} bytes",
                               chunks[i].size());
        }
        file += chunks[i];
    }
    file.append(reinterpret_cast<const char*>(entries.data()), entries.size_bytes());
    AppendLittleEndian(file, bundleId);
    AppendLittleEndian(file, static_cast<uint32_t>(entries.size()));
    // Written as four bytes, 01 00 00 00, this fills the major version, a minor version of 0 and
    // the two zero bytes.
    AppendLittleEndian<uint32_t>(file, kBundleMajorVersion);
    file += kBundleMagic;
    return file;
}

}  // namespace Tarn
