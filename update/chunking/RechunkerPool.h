#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/PatchLogger.h"
#include "core/WaitableResult.h"
#include "core/WorkerPool.h"
#include "data/PatchFileSystem.h"
#include "data/PatchRecords.h"
#include "update/chunking/ChunkIdPool.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn {

struct RechunkerOptions {
    uint8_t workerCount = 0;  // 0 for one per hardware thread
    uint8_t maxWorkers = 32;  // bounds the automatic count only
    ChunkerRegistry registry = CreateChunkerRegistry();
    ThreadCount hasherThreads;  // compute the chunk IDs of large files while their own threads search on
};

// The chunks of a file, adjacent from offset 0 to its end.
using RechunkResult = WaitableResult<std::vector<ChunkRecord>>;

// Cuts installed files into chunks on threads of its own, one file per thread, so that the patch database can record
// what a file on disk already holds. The chunk IDs of a large file are computed on further threads, so that the largest
// file of an install does not bound the whole. Every result is complete once the pool has stopped or is destroyed.
class RechunkerPool {
public:
    // The file system must outlive the pool.
    RechunkerPool(RechunkerOptions options, PatchLogger logger, std::string installRoot, PatchFileSystem& fileSystem);

    // Queues a file, named relative to the install root, and never blocks. Any thread may call it. The result fails
    // with InvalidArgument for invalid parameters, or with the failure of the file system or of the format's chunker.
    RechunkResult CheckChunkingParameters(std::string path, const ChunkingParameters& parameters, uint8_t format,
                                          std::string key);

    // Queued files end with Cancelled, and so do those in progress at their next chunk.
    void Stop() { workers_.Stop(); }

private:
    struct RechunkJob {
        std::string path;
        ChunkingParameters parameters;
        uint8_t format;
        std::string key;
        RechunkResult result;
    };

    Maybe<std::vector<ChunkRecord>> ChunkFile(const RechunkJob& job);
    Maybe<void> OnChunkFound(const ChunkRecord& chunk, uint64_t fileSize, std::vector<ChunkRecord>& chunks);

    const RechunkerOptions options_;
    const PatchLogger logger_;
    const std::string installRoot_;
    PatchFileSystem& fileSystem_;
    ChunkIdPool ids_;
    WorkerPool<RechunkJob> workers_;
};

}  // namespace Tarn
