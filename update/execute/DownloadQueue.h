#pragma once

#include <unordered_map>
#include <vector>

#include "update/execute/ExecutionState.h"

namespace Tarn {

// Keeps the plan's downloads running ahead of the writer, within the download limit.
class DownloadQueue {
public:
    DownloadQueue(const ExecutionState& state, const ChunkSource& downloadChunks);

    // Requests further chunks until the limit is reached or exceeded by one chunk. The chunks that a slice has taken
    // count against the limit until it lets go of them.
    Maybe<void> QueueChunkDownload();

    // Blocks until the chunk has arrived and hands over its bytes, which the caller holds until ReleaseTakenChunks.
    // Each download can be taken once.
    Maybe<Buffer> WaitForDownloadedChunk(const ManifestChunk& chunk);
    // The same for a chunk that the plan has no download for, such as one whose cached bytes have failed their proof.
    // It is requested at once, on its own.
    Maybe<Buffer> DownloadNow(const ManifestChunk& chunk);
    // The caller holds none of the chunks that it took any more.
    void ReleaseTakenChunks() { bytesTaken_ = 0; }

private:
    bool HasRoomForBatch() const;
    Maybe<void> IssueDownloads();

    const ExecutionState& state_;
    const ChunkSource& downloadChunks_;
    std::vector<uint64_t> toDownload_;  // those of the plan that the cache doesn't hold
    std::span<const uint64_t> unrequested_;
    std::unordered_map<uint64_t, ChunkResult> inFlight_;
    uint64_t bytesInFlight_ = 0;  // uncompressed
    uint64_t bytesTaken_ = 0;     // of chunks that left the flight and are still held
};

}  // namespace Tarn
