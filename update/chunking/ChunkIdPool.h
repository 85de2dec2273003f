#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/WorkerPool.h"

namespace Tarn {

// The ID of one chunk, computed by whichever thread takes it first: a thread of the pool, or the one that cut the
// chunk and needs the ID. Any thread may use it.
class ChunkIdJob {
public:
    // The bytes must stay unchanged until Take or Drop has returned.
    ChunkIdJob(std::string_view bytes, uint8_t version) : bytes_(bytes), version_(version) {}

    // Computes the ID unless another thread has taken the job; false when one has.
    bool TryRun();
    // The ID, computed here when no other thread has begun it, or else once that thread is done.
    uint64_t Take();
    // Returns once no thread reads the bytes any more, computing nothing that has not begun.
    void Drop();
    bool IsDone() const { return done_.load(std::memory_order_acquire); }

private:
    const std::string_view bytes_;
    const uint8_t version_;
    uint64_t id_ = 0;
    std::atomic<bool> taken_ = false;
    std::atomic<bool> done_ = false;
};

// Threads that compute chunk IDs for the threads that cut large files, so that cutting one large file is bound by its
// cut search rather than by hashing. Jobs run oldest first.
class ChunkIdPool {
public:
    explicit ChunkIdPool(ThreadCount threads);

    std::shared_ptr<ChunkIdJob> Submit(std::string_view bytes, uint8_t version);

    uint32_t Threads() const { return threads_; }

private:
    const uint32_t threads_;
    // Once stopped, it leaves its jobs to the threads that take them.
    WorkerPool<std::shared_ptr<ChunkIdJob>> workers_;
};

}  // namespace Tarn
