// Entry header.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/Maybe.h"
#include "core/WorkerPool.h"

namespace Tarn {

class ReleaseManifest;

struct ChunkHashJob {
    uint64_t chunkId = 0;
    std::string_view data;  // must stay as it is until WaitForChunkHashing returns
};

// Checks on several threads that bytes are the chunks they are taken for. Any thread may use it.
class ChunkHasher {
public:
    ChunkHasher(ThreadCount threads, const ReleaseManifest& manifest);

    void Submit(std::vector<ChunkHashJob> jobs);

    // Blocks until every job is done. Fails with CorruptData for the first mismatch found since the last call.
    Maybe<void> WaitForChunkHashing();

private:
    void Check(const ChunkHashJob& job);

    const uint8_t hashType_;
    std::mutex mutex_;
    Maybe<void> verdict_ = kSuccess;
    WorkerPool<ChunkHashJob> pool_;
};

}  // namespace Tarn
