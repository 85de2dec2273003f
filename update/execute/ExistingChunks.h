// Saving the chunks that later slices need from bytes that are about to be overwritten, cut off or deleted.
#pragma once

#include <span>
#include <vector>

#include "update/execute/ExecutionState.h"

namespace Tarn {

// The file's chunks that start in [first, end) and must be cached.
Maybe<std::vector<ChunkRecord>> FindChunksToCache(const ExecutionState& state, uint64_t pathId, uint64_t first = 0,
                                                  uint64_t end = kMaxChunkOffset);

// Copies them from the file into the cache. Fails with CorruptData for bytes that are not the recorded chunk.
Maybe<void> CacheChunks(const ExecutionState& state, const InstallFile& file, std::span<const ChunkRecord> chunks);

// Both of the above.
Maybe<void> CacheExistingChunks(const ExecutionState& state, const InstallFile& file, uint64_t first, uint64_t end);

}  // namespace Tarn
