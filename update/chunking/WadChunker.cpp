// A Wad archive, little-endian:
//
//   header                                      entry of the table of contents, 32 bytes
//       0  2  "TW"                                 0  8  ID
//       2  1  major version                        8  4  offset of the data
//   version 2, 104 bytes                          12  4  size of the data
//      96  2  offset of the table                 21  1  nonzero: has no data of its own
//      98  2  size of an entry
//     100  4  number of entries
//   version 3, 272 bytes, then the table
//     268  4  number of entries

#include <algorithm>
#include <vector>

#include "update/chunking/Chunkers.h"
#include "update/chunking/FileRange.h"

namespace Tarn {
namespace {

// Splits a Wad archive at the borders of its entries. The header gives the place of the table of
// contents, and the table gives the entries that have data. One forward walk then passes on
// everything up to the table's end, each entry's data, the gaps between and the tail as ranges
// that never overlap.
constexpr uint64_t kEntrySize = 32;

struct WadTable {
    uint64_t offset;
    uint64_t size;
};

struct WadEntry {
    uint64_t id;
    uint32_t offset;
    uint32_t size;
};

Maybe<std::string> ReadHeader(const FileRange& file, uint64_t size) {
    if (file.Size() < size) return Failure("Truncated Wad file");
    return file.Read(0, size);
}

Maybe<WadTable> FindTable(const FileRange& file) {
    // Four bytes hold the identifier and the version, which decides how long the full header is.
    TARN_ASSIGN(std::string header, ReadHeader(file, 4));
    if (!header.starts_with("TW")) return Failure("Invalid Wad file identifier");
    const auto version = static_cast<uint8_t>(header[2]);
    if (version != 2 && version != 3) return MakeFailure("Unsupported Wad file version {version}", version);

    TARN_ASSIGN(header, ReadHeader(file, version == 2 ? 104 : 272));
    // Here the table directly follows the header: 3 entries give offset 272 and size 96. The
    // product is taken in 64 bits, so no count can wrap it.
    if (version == 3) return WadTable{header.size(), kEntrySize * LoadLittleEndian<uint32_t>(&header[268])};
    const auto entrySize = LoadLittleEndian<uint16_t>(&header[98]);
    if (entrySize != kEntrySize) return MakeFailure("Invalid Wad file table of contents entry size {size}", entrySize);
    return WadTable{LoadLittleEndian<uint16_t>(&header[96]), kEntrySize * LoadLittleEndian<uint32_t>(&header[100])};
}

// The entries that have data, sorted by offset. Of those that share their data, one is left.
Maybe<std::vector<WadEntry>> ReadEntries(const FileRange& file, const WadTable& table) {
    TARN_ASSIGN(const std::string bytes, file.Read(table.offset, table.size));
    std::vector<WadEntry> entries;
    entries.reserve(bytes.size() / kEntrySize);
    for (size_t at = 0; at < bytes.size(); at += kEntrySize) {
        const WadEntry entry = {LoadLittleEndian<uint64_t>(&bytes[at]), LoadLittleEndian<uint32_t>(&bytes[at + 8]),
                                LoadLittleEndian<uint32_t>(&bytes[at + 12])};
        if (bytes[at + 21] == 0 && entry.size != 0) entries.push_back(entry);
    }
    // The walk needs ascending offsets, and unique compares only neighbours. Entries with the same
    // offset but different sizes both stay, and the caller rejects the second as an overlap.
    std::ranges::stable_sort(entries, {}, &WadEntry::offset);
    const auto sameData = [](const WadEntry& a, const WadEntry& b) { return a.offset == b.offset && a.size == b.size; };
    entries.erase(std::unique(entries.begin(), entries.end(), sameData), entries.end());
    return entries;
}

}  // namespace

Maybe<void> WadChunker(const ChunkingContext& context, uint64_t start, uint64_t end) {
    const FileRange file(context, start, end);
    TARN_ASSIGN(const WadTable table, FindTable(file));
    if (table.offset > file.Size()) return Failure("Invalid table of contents offset");
    // The check above keeps this subtraction from wrapping.
    if (table.size > file.Size() - table.offset) return Failure("Invalid table of contents size");
    // Bounds the memory that ReadEntries takes, as it reads the table whole.
    if (table.size > kMaxArchiveIndexSize) {
        return MakeFailure("WAD file table of contents too large at {size} bytes", table.size);
    }
    uint64_t position = table.offset + table.size;
    TARN_TRY(file.Chunk(0, position));

    TARN_ASSIGN(const std::vector<WadEntry> entries, ReadEntries(file, table));
    for (const WadEntry& entry : entries) {
        // Catches data that overlaps the table or the entry before. After a version 3 table of 2
        // entries, position is 336: an entry at 300 fails, while one at 400 with 100 bytes gives a
        // gap of 336 to 400 and data of 400 to 500.
        if (entry.offset < position) {
            return MakeFailure("Invalid offset {offset} for Wad file chunk {chunkId@hex}", entry.offset, entry.id);
        }
        // In 32 bits, 0xFFFFFFF0 plus 0x20 would wrap to 0x10 and pass the size check.
        const uint64_t entryEnd = uint64_t{entry.offset} + entry.size;
        if (entryEnd > file.Size()) {
            return MakeFailure("Truncated Wad file chunk data for chunk ID {chunkId@hex}", entry.id);
        }
        TARN_TRY(file.Chunk(position, entry.offset));
        TARN_TRY(file.Chunk(entry.offset, entryEnd));
        position = entryEnd;
    }
    return file.Chunk(position, file.Size());
}

}  // namespace Tarn
