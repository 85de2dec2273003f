// RIFF files and sound banks are both runs of sections, little-endian and without padding:
//
//   0  4  tag
//   4  4  size of the data
//   8     the data
#pragma once

#include <cstdint>

#include "update/chunking/FileRange.h"

namespace Tarn {

inline constexpr uint64_t kSectionHeaderSize = 8;

// Counts the sections of one file, embedded files included. The zeros that an interrupted update leaves behind read
// as one empty section after another, and a chunk for each of them would exhaust memory.
class SectionCounter {
public:
    static constexpr uint32_t kLimit = 1 << 20;

    Maybe<void> Add() {
        if (++count_ > kLimit) return MakeFailure("More than {count} sections in file", kLimit);
        return kSuccess;
    }

private:
    uint32_t count_ = 0;
};

// RiffChunker for a file that may be embedded in another.
Maybe<void> ChunkRiffFile(const FileRange& file, SectionCounter& sections);

}  // namespace Tarn
