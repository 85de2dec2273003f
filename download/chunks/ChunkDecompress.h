// Entry header.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/WorkerPool.h"
#include "download/chunks/ChunkDecoder.h"
#include "download/chunks/ChunkSource.h"

namespace Tarn {

struct ChunkDecompressJob {
    const ReleaseManifest* manifest = nullptr;  // must last until the job's result completes
    uint64_t chunkId = 0;
    uint32_t uncompressedSize = 0;
    std::string compressed;
};

// Decompresses and verifies chunks from a local source on several threads. A chunk that proves unusable is asked of the
// fallback, from one of those threads, and its result is then the fallback's.
class ChunkDecompress {
public:
    ChunkDecompress(ThreadCount threads, ChunkSource fallback);
    // Completes every open result with Cancelled.
    ~ChunkDecompress();

    // Returns one result per job, in the same order. Any thread may call it.
    std::vector<ChunkResult> Submit(std::vector<ChunkDecompressJob> jobs);

private:
    struct Task {
        ChunkDecompressJob job;
        ChunkResult result;
    };

    void Run(const Task& task, ChunkDecoder& decoder);
    void FetchFromFallback(const Task& task);

    const ChunkSource fallback_;
    std::vector<ChunkDecoder> decoders_;  // one per thread
    std::mutex mutex_;
    std::vector<ChunkResult> fetched_;  // the results that were left to the fallback
    WorkerPool<Task> pool_;
};

}  // namespace Tarn
