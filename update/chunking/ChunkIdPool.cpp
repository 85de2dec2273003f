#include "update/chunking/ChunkIdPool.h"

#include "data/ChunkId.h"

namespace Tarn {

bool ChunkIdJob::TryRun() {
    if (taken_.exchange(true, std::memory_order_acquire)) return false;
    id_ = ChunkIdHash(bytes_, version_);
    done_.store(true, std::memory_order_release);
    done_.notify_all();
    return true;
}

uint64_t ChunkIdJob::Take() {
    if (!TryRun()) done_.wait(false, std::memory_order_acquire);
    return id_;
}

void ChunkIdJob::Drop() {
    if (taken_.exchange(true, std::memory_order_acquire)) done_.wait(false, std::memory_order_acquire);
}

ChunkIdPool::ChunkIdPool(ThreadCount threads)
    : threads_(threads.Resolve()),
      workers_({.threadName = "ChunkHasher",
                .threads = threads_,
                .run = [](std::shared_ptr<ChunkIdJob>& job, uint32_t) { job->TryRun(); }}) {}

std::shared_ptr<ChunkIdJob> ChunkIdPool::Submit(std::string_view bytes, uint8_t version) {
    auto job = std::make_shared<ChunkIdJob>(bytes, version);
    workers_.Submit(job);
    return job;
}

}  // namespace Tarn
