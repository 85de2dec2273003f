#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CancellationToken.h"
#include "core/Maybe.h"
#include "core/WorkerPool.h"

namespace Tarn {

// The IDs of a run of adjacent chunks, computed by whichever thread takes the job first: a thread of the pool, or the
// one that cut the chunks and needs their IDs. Any thread may use it.
class ChunkIdJob {
public:
    // The bytes of the chunks lie one after the other in the buffer, which the job keeps for as long as a thread may
    // still read them. Whoever cut the chunks may therefore give up on the job and go, as a stop asks.
    ChunkIdJob(std::shared_ptr<const char[]> buffer, const char* bytes, std::vector<uint32_t> sizes, uint8_t version)
        : buffer_(std::move(buffer)), bytes_(bytes), sizes_(std::move(sizes)), version_(version) {}

    const std::vector<uint32_t>& Sizes() const { return sizes_; }

    // Computes the IDs unless another thread has taken the job; false when one has.
    bool TryRun();
    // Computes the IDs here when no other thread has begun them, or else waits until that thread is done. Fails with
    // Cancelled when the token is set while it waits (seen within kCancellationPollInterval), or after a Drop.
    Maybe<void> Finish(const CancellationToken* stop);
    // Once Finish has succeeded.
    const std::vector<uint64_t>& Ids() const { return ids_; }
    // Makes sure that no thread begins the job, and leaves a thread that has begun it to finish on its own.
    void Drop();
    bool IsDone() const;

private:
    enum class State : uint8_t { kQueued, kRunning, kDone, kDropped };

    // Ends the job in that state and lets the buffer go, since no thread reads it any more. Unlocks.
    void Release(State state, std::unique_lock<std::mutex>& lock);

    std::shared_ptr<const char[]> buffer_;
    const char* const bytes_;
    const std::vector<uint32_t> sizes_;
    const uint8_t version_;
    std::vector<uint64_t> ids_;  // written by the thread that runs the job, read once it is done
    mutable std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::kQueued;
};

// Threads that compute chunk IDs for the threads that cut large files, so that cutting a large file is bound by its
// cut search rather than by hashing. Jobs run oldest first; any thread may submit them.
class ChunkIdPool {
public:
    explicit ChunkIdPool(ThreadCount threads);

    // The bytes lie in the buffer; see ChunkIdJob.
    std::shared_ptr<ChunkIdJob> Submit(std::shared_ptr<const char[]> buffer, const char* bytes,
                                       std::vector<uint32_t> sizes, uint8_t version);

    uint32_t Threads() const { return threads_; }

private:
    const uint32_t threads_;
    // Once stopped, it leaves its jobs to the threads that take them.
    WorkerPool<std::shared_ptr<ChunkIdJob>> workers_;
};

}  // namespace Tarn
