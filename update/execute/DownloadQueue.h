#pragma once

#include <span>
#include <unordered_map>
#include <vector>

#include "update/execute/ExecutionState.h"

namespace Tarn {

// Keeps the plan's downloads running ahead of the writer, within the download limit.
class DownloadQueue {
public:
    DownloadQueue(const ExecutionState& state, const ChunkSource& downloadChunks);

    // Requests further chunks until the limit is reached or exceeded by one chunk.
    Maybe<void> QueueChunkDownload();

    // Blocks until the chunk has arrived and copies it out. Each download can be taken once.
    Maybe<void> WaitForDownloadedChunk(const ManifestChunk& chunk, std::span<char> destination);

private:
    bool HasRoomForBatch() const;

    const ExecutionState& state_;
    const ChunkSource& downloadChunks_;
    std::vector<uint64_t> toDownload_;  // those of the plan that the cache doesn't hold
    std::span<const uint64_t> unrequested_;
    std::unordered_map<uint64_t, ChunkResult> inFlight_;
    uint64_t bytesInFlight_ = 0;  // uncompressed
};

}  // namespace Tarn
