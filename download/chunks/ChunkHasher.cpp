#include "download/chunks/ChunkHasher.h"

#include <utility>

#include "data/ChunkId.h"
#include "data/ReleaseManifest.h"

namespace Tarn {

ChunkHasher::ChunkHasher(ThreadCount threads, const ReleaseManifest& manifest)
    : hashType_(manifest.GetChunkingVersion()),
      pool_({
          .threadName = "ChunkHasher",
          .threads = threads.Resolve(),
          .run = [this](const ChunkHashJob& job, uint32_t /*thread*/) { Check(job); },
          .sizeOf = [](const ChunkHashJob& job) { return job.data.size(); },
      }) {}

void ChunkHasher::Submit(std::vector<ChunkHashJob> jobs) { pool_.Submit(std::move(jobs)); }

Maybe<void> ChunkHasher::WaitForChunkHashing() {
    pool_.WaitUntilIdle();
    const std::lock_guard lock(mutex_);
    return std::exchange(verdict_, kSuccess);
}

void ChunkHasher::Check(const ChunkHashJob& job) {
    const uint64_t id = ChunkIdHash(job.data, hashType_);
    if (id == job.chunkId) return;
    const std::lock_guard lock(mutex_);
    if (!verdict_) return;
    verdict_ = MakeFailure(FailureCode::CorruptData, "Invalid chunk ID {id@hex} for chunk {id@hex}", id, job.chunkId);
}

}  // namespace Tarn
