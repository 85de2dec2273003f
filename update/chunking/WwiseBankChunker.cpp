// A Wwise sound bank is a run of sections (Sections.h), the first of them "BKHD". The data of "DATA" holds RIFF files,
// which the "DIDX" before it lists, little-endian:
//
//   0  4  ID
//   4  4  offset inside that data
//   8  4  size

#include <algorithm>
#include <vector>

#include "update/chunking/Chunkers.h"
#include "update/chunking/Sections.h"

namespace Tarn {
namespace {

// Splits a sound bank into its sections, and the data of "DATA" further into the files that the
// index lists. The walk over the sections keeps the latest index it has read and hands it to the
// next "DATA", whose files go on to the RIFF chunker. One section counter runs through all of
// these levels.
constexpr size_t kIndexEntrySize = 12;

struct WwiseIndexEntry {
    uint32_t id;
    uint32_t offset;
    uint32_t size;
};

// Sorted by offset.
Maybe<std::vector<WwiseIndexEntry>> ReadIndex(const FileRange& data) {
    if (data.Size() > kMaxArchiveIndexSize) {
        return MakeFailure("Wwise sound bank file index too large at {size} bytes", data.Size());
    }
    // Rounds down to whole entries, so that the loop never reads past the end: 30 bytes give 24,
    // which is two entries.
    TARN_ASSIGN(const std::string index, data.Read(0, data.Size() / kIndexEntrySize * kIndexEntrySize));
    std::vector<WwiseIndexEntry> entries;
    entries.reserve(index.size() / kIndexEntrySize);
    for (size_t at = 0; at < index.size(); at += kIndexEntrySize) {
        entries.push_back({LoadLittleEndian<uint32_t>(&index[at]), LoadLittleEndian<uint32_t>(&index[at + 4]),
                           LoadLittleEndian<uint32_t>(&index[at + 8])});
    }
    std::ranges::stable_sort(entries, {}, &WwiseIndexEntry::offset);
    return entries;
}

Maybe<void> WwiseBankDataChunker(const FileRange& data, const std::vector<WwiseIndexEntry>& entries,
                                 SectionCounter& sections) {
    uint64_t position = 0;
    for (const WwiseIndexEntry& entry : entries) {
        TARN_TRY(sections.Add());
        // Entry offsets count from the start of the section's data, as position does. Once sorted,
        // an offset below position means that two files overlap.
        if (entry.offset > data.Size() || entry.offset < position) {
            return MakeFailure("Invalid offset {offset} for Wwise sound bank file entry {id@hex}", entry.offset,
                               entry.id);
        }
        TARN_TRY(data.Chunk(position, entry.offset));
        // The sum is taken in 64 bits, so a large size fails the check below instead of wrapping.
        position = uint64_t{entry.offset} + entry.size;
        if (position > data.Size()) {
            return MakeFailure("Invalid size {size} for Wwise sound bank file entry {id@hex}", entry.size, entry.id);
        }
        TARN_TRY(ChunkRiffFile(data.Slice(entry.offset, position), sections));
    }
    // With no index entries this passes on the whole data as one range.
    return data.Chunk(position, data.Size());
}

}  // namespace

Maybe<void> WwiseBankChunker(const ChunkingContext& context, uint64_t start, uint64_t end) {
    const FileRange file(context, start, end);
    SectionCounter sections;
    // Lives outside the loop because the index and the data it describes are different sections.
    std::vector<WwiseIndexEntry> entries;
    for (uint64_t offset = 0; offset < file.Size();) {
        TARN_TRY(sections.Add());
        const uint64_t dataStart = offset + kSectionHeaderSize;
        if (dataStart > file.Size()) return Failure("Truncated Wwise sound bank file");
        TARN_ASSIGN(const std::string header, file.Read(offset, kSectionHeaderSize));
        if (offset == 0 && !header.starts_with("BKHD")) return Failure("Invalid Wwise sound bank file");
        // The stored size leaves out the section header. Even at size 0 the offset moves past that
        // header, so the loop ends.
        const uint64_t dataEnd = dataStart + LoadLittleEndian<uint32_t>(&header[4]);
        if (dataEnd > file.Size()) return Failure("Truncated Wwise sound bank section");

        const FileRange data = file.Slice(dataStart, dataEnd);
        if (header.starts_with("DIDX")) {
            TARN_ASSIGN(entries, ReadIndex(data));
        }
        if (header.starts_with("DATA")) {
            // The header gets its own range, since the data behind it is cut separately. An index
            // section takes the other branch and stays whole.
            TARN_TRY(file.Chunk(offset, dataStart));
            TARN_TRY(WwiseBankDataChunker(data, entries, sections));
        } else {
            TARN_TRY(file.Chunk(offset, dataEnd));
        }
        offset = dataEnd;
    }
    return kSuccess;
}

}  // namespace Tarn
