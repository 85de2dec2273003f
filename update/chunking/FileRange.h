#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Bytes.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn {

// The most that a chunker reads into memory as an index.
inline constexpr uint64_t kMaxArchiveIndexSize = 64 * kMiB;

// The part of a file that a chunker works on, with offsets counted from its start. Its user checks them against Size.
// Failures are those of the context, which must outlive it.
class FileRange {
public:
    FileRange(const ChunkingContext& context, uint64_t start, uint64_t end)
        : context_(context), start_(start), size_(end - start) {}

    uint64_t Size() const { return size_; }
    FileRange Slice(uint64_t from, uint64_t to) const { return {context_, start_ + from, start_ + to}; }

    // The size is at most kMaxArchiveIndexSize.
    Maybe<std::string> Read(uint64_t offset, uint64_t size) const;
    // Fails when no NUL comes within the range, or within that many bytes.
    Maybe<std::string> ReadText(uint64_t offset, uint64_t maxSize) const;

    Maybe<void> Chunk(uint64_t from, uint64_t to) const;
    Maybe<void> ChunkFixedSize(uint64_t from, uint64_t to) const;

private:
    const ChunkingContext& context_;
    uint64_t start_;
    uint64_t size_;
};

}  // namespace Tarn
