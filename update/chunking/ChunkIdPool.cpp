/*
 * Hashes runs of adjacent chunks on a worker or on the thread that needs the IDs. A job leaves
 * kQueued once, under its mutex, so when a worker and a caller of Finish race for it, one computes
 * and the other waits or moves on.
 */
#include "update/chunking/ChunkIdPool.h"

#include <string_view>

#include "data/ChunkId.h"

namespace Tarn {

bool ChunkIdJob::TryRun() {
    std::unique_lock lock(mutex_);
    if (state_ != State::kQueued) return false;
    state_ = State::kRunning;
    // Hashing runs unlocked, so Drop and IsDone need not wait for it; kRunning keeps other threads
    // off ids_.
    lock.unlock();

    ids_.reserve(sizes_.size());
    const char* chunk = bytes_;
    for (const uint32_t size : sizes_) {
        ids_.push_back(ChunkIdHash({chunk, size}, version_));
        // Sizes {3, 5} hash bytes 0 to 2, then 3 to 7.
        chunk += size;
    }
    lock.lock();
    Release(State::kDone, lock);
    return true;
}

Maybe<void> ChunkIdJob::Finish(const CancellationToken* stop) {
    if (TryRun()) return kSuccess;
    std::unique_lock lock(mutex_);
    while (!done_.wait_for(lock, kCancellationPollInterval, [&] { return state_ != State::kRunning; })) {
        // Ends only this wait: the thread that runs the job still completes it.
        TARN_TRY(CheckCancelled(stop));
    }
    if (state_ != State::kDone) return MakeCancelledFailure();  // dropped: nobody computes it any more
    return kSuccess;
}

void ChunkIdJob::Drop() {
    std::unique_lock lock(mutex_);
    if (state_ == State::kQueued) Release(State::kDropped, lock);
}

bool ChunkIdJob::IsDone() const {
    const std::lock_guard lock(mutex_);
    return state_ == State::kDone;
}

void ChunkIdJob::Release(State state, std::unique_lock<std::mutex>& lock) {
    state_ = state;
    std::shared_ptr<const char[]> buffer = std::move(buffer_);
    done_.notify_all();
    lock.unlock();  // the buffer may be the last reference, and is freed without the lock
}

ChunkIdPool::ChunkIdPool(ThreadCount threads)
    : threads_(threads.Resolve()),
      workers_({.threadName = "RechunkHasher",
                .threads = threads_,
                .run = [](std::shared_ptr<ChunkIdJob>& job, uint32_t) { job->TryRun(); }}) {}

std::shared_ptr<ChunkIdJob> ChunkIdPool::Submit(std::shared_ptr<const char[]> buffer, const char* bytes,
                                                std::vector<uint32_t> sizes, uint8_t version) {
    auto job = std::make_shared<ChunkIdJob>(std::move(buffer), bytes, std::move(sizes), version);
    // The queue shares the job, so a worker that comes to it after the caller has run it finds
    // TryRun false.
    workers_.Submit(job);
    return job;
}

}  // namespace Tarn
