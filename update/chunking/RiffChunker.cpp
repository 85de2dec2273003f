// A RIFF file, little-endian:
//
//    0  4  "RIFF"
//    4  4  size of what follows
//    8  4  form type
//   12     sections (Sections.h) up to the end of the file, even where that is past the stated size

#include "update/chunking/Chunkers.h"
#include "update/chunking/Sections.h"

namespace Tarn {

Maybe<void> ChunkRiffFile(const FileRange& file, SectionCounter& sections) {
    constexpr uint64_t kRiffHeaderSize = 12;
    if (file.Size() < kRiffHeaderSize) return Failure("Truncated RIFF file header");
    TARN_ASSIGN(const std::string header, file.Read(0, kRiffHeaderSize));
    if (!header.starts_with("RIFF")) return Failure("Invalid RIFF file");
    if (LoadLittleEndian<uint32_t>(&header[4]) > file.Size() - kSectionHeaderSize) {
        return Failure("Truncated RIFF file");
    }
    TARN_TRY(file.Chunk(0, kRiffHeaderSize));

    for (uint64_t offset = kRiffHeaderSize; offset < file.Size();) {
        TARN_TRY(sections.Add());
        if (file.Size() - offset < kSectionHeaderSize) return Failure("Truncated RIFF file");
        TARN_ASSIGN(const std::string section, file.Read(offset, kSectionHeaderSize));
        const uint64_t sectionEnd = offset + kSectionHeaderSize + LoadLittleEndian<uint32_t>(&section[4]);
        if (sectionEnd > file.Size()) return Failure("Truncated RIFF chunk");
        TARN_TRY(file.Chunk(offset, sectionEnd));
        offset = sectionEnd;
    }
    return kSuccess;
}

Maybe<void> RiffChunker(const ChunkingContext& context, uint64_t start, uint64_t end) {
    SectionCounter sections;
    return ChunkRiffFile({context, start, end}, sections);
}

}  // namespace Tarn
