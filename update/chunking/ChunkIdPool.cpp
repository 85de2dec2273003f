#include "update/chunking/ChunkIdPool.h"

#include <string_view>

#include "data/ChunkId.h"

namespace Tarn {

bool ChunkIdJob::TryRun() {
    if (taken_.exchange(true, std::memory_order_acquire)) return false;
    ids_.reserve(sizes_.size());
    const char* chunk = bytes_;
    for (const uint32_t size : sizes_) {
        ids_.push_back(ChunkIdHash({chunk, size}, version_));
        chunk += size;
    }
    done_.store(true, std::memory_order_release);
    done_.notify_all();
    return true;
}

const std::vector<uint64_t>& ChunkIdJob::Take() {
    if (!TryRun()) done_.wait(false, std::memory_order_acquire);
    return ids_;
}

void ChunkIdJob::Drop() {
    if (taken_.exchange(true, std::memory_order_acquire)) done_.wait(false, std::memory_order_acquire);
}

ChunkIdPool::ChunkIdPool(ThreadCount threads)
    : threads_(threads.Resolve()),
      workers_({.threadName = "RechunkHasher",
                .threads = threads_,
                .run = [](std::shared_ptr<ChunkIdJob>& job, uint32_t) { job->TryRun(); }}) {}

std::shared_ptr<ChunkIdJob> ChunkIdPool::Submit(const char* bytes, std::vector<uint32_t> sizes, uint8_t version) {
    auto job = std::make_shared<ChunkIdJob>(bytes, std::move(sizes), version);
    workers_.Submit(job);
    return job;
}

}  // namespace Tarn
