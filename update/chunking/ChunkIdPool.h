#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/WorkerPool.h"

namespace Tarn {

// The IDs of a run of adjacent chunks, computed by whichever thread takes the job first: a thread of the pool, or the
// one that cut the chunks and needs their IDs. Any thread may use it.
class ChunkIdJob {
public:
    // The bytes of the chunks, one after the other, must stay unchanged until Take or Drop has returned.
    ChunkIdJob(const char* bytes, std::vector<uint32_t> sizes, uint8_t version)
        : bytes_(bytes), sizes_(std::move(sizes)), version_(version) {}

    const std::vector<uint32_t>& Sizes() const { return sizes_; }

    // Computes the IDs unless another thread has taken the job; false when one has.
    bool TryRun();
    // The IDs, computed here when no other thread has begun them, or else once that thread is done.
    const std::vector<uint64_t>& Take();
    // Returns once no thread reads the bytes any more, computing nothing that has not begun.
    void Drop();
    bool IsDone() const { return done_.load(std::memory_order_acquire); }

private:
    const char* const bytes_;
    const std::vector<uint32_t> sizes_;
    const uint8_t version_;
    std::vector<uint64_t> ids_;
    std::atomic<bool> taken_ = false;
    std::atomic<bool> done_ = false;
};

// Threads that compute chunk IDs for the threads that cut large files, so that cutting a large file is bound by its
// cut search rather than by hashing. Jobs run oldest first; any thread may submit them.
class ChunkIdPool {
public:
    explicit ChunkIdPool(ThreadCount threads);

    std::shared_ptr<ChunkIdJob> Submit(const char* bytes, std::vector<uint32_t> sizes, uint8_t version);

    uint32_t Threads() const { return threads_; }

private:
    const uint32_t threads_;
    // Once stopped, it leaves its jobs to the threads that take them.
    WorkerPool<std::shared_ptr<ChunkIdJob>> workers_;
};

}  // namespace Tarn
