/*
 * Passes the whole range on as one region whose three chunk sizes equal the maximum, without
 * reading it.
 */
#include "update/chunking/Chunkers.h"
#include "update/chunking/FileRange.h"

namespace Tarn {

Maybe<void> FixedSizeChunker(const ChunkingContext& context, uint64_t start, uint64_t end) {
    const FileRange file(context, start, end);
    return file.ChunkFixedSize(0, file.Size());
}

}  // namespace Tarn
