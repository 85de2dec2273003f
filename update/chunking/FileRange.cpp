/*
 * Shifts offsets counted from the range's start to offsets in the file, then leaves the work to
 * the context's read and chunkRegion callables.
 */
#include "update/chunking/FileRange.h"

#include <algorithm>

namespace Tarn {

Maybe<std::string> FileRange::Read(uint64_t offset, uint64_t size) const {
    std::string bytes(static_cast<size_t>(size), '\0');
    TARN_TRY(context_.read(start_ + offset, bytes));
    return bytes;
}

Maybe<std::string> FileRange::ReadText(uint64_t offset, uint64_t maxSize) const {
    return ReadNulTerminatedString(context_.read, start_ + offset, start_ + std::min(size_, offset + maxSize));
}

Maybe<void> FileRange::Chunk(uint64_t from, uint64_t to) const {
    return context_.chunkRegion(context_, kPlainFormat, start_ + from, start_ + to);
}

Maybe<void> FileRange::ChunkFixedSize(uint64_t from, uint64_t to) const {
    ChunkingContext fixedSize = context_;
    // Equal sizes still satisfy minimum <= average <= maximum. The changed copy, not context_,
    // must be the argument of the call, or the region would be cut with the old sizes.
    fixedSize.parameters.minChunkSize = fixedSize.parameters.chunkSize = fixedSize.parameters.maxChunkSize;
    return context_.chunkRegion(fixedSize, kPlainFormat, start_ + from, start_ + to);
}

}  // namespace Tarn
