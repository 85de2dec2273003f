#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Bytes.h"
#include "core/CancellationToken.h"
#include "core/Process.h"

namespace Tarn {

// How many threads a pool starts.
struct ThreadCount {
    uint8_t fixed = 0;    // 0 for one per hardware thread
    uint8_t maximum = 8;  // bounds the automatic count only

    // Never 0, so that queued work always finishes.
    uint32_t Resolve(uint32_t hardwareThreads = std::thread::hardware_concurrency()) const {
        return fixed != 0 ? fixed : std::max<uint32_t>(std::min<uint32_t>(maximum, hardwareThreads), 1);
    }
};

// Named threads that take jobs from one queue, oldest first. Every job is either run or abandoned, once, and with no
// lock held. Any thread may submit; a job must not wait for or stop its own pool.
// Declare the pool after whatever its jobs use, so that its threads end first.
template <class Job>
class WorkerPool {
public:
    struct Setup {
        std::string threadName;
        uint32_t threads = 1;  // see ThreadCount
        // The thread's number, counted from 0, selects state that threads must not share. Nothing may be thrown.
        std::function<void(Job& job, uint32_t thread)> run;
        // Optional: gets the jobs that a stop leaves undone, in queue order.
        std::function<void(Job& job)> abandon;
        // Optional: with it a thread takes jobs until it has kBatchBytes of them; without it, one at a time.
        std::function<uint64_t(const Job& job)> sizeOf;
    };

    static constexpr uint64_t kBatchBytes = kMiB;

    explicit WorkerPool(Setup setup) : setup_(std::move(setup)) {
        try {
            for (uint32_t i = 0; i < setup_.threads; ++i) threads_.emplace_back([this, i] { Work(i); });
        } catch (...) {
            Stop();  // or the threads that did start would be joined while they wait for work
            throw;
        }
    }
    ~WorkerPool() { Stop(); }

    // After a stop, jobs are abandoned at once.
    void Submit(std::vector<Job> jobs) {
        std::unique_lock lock(mutex_);
        if (stop_.IsCancelled()) {
            lock.unlock();
            return Abandon(jobs);
        }
        unfinished_ += jobs.size();
        std::ranges::move(jobs, std::back_inserter(queue_));
        lock.unlock();
        if (jobs.size() == 1) return work_.notify_one();
        work_.notify_all();
    }

    void Submit(Job job) {
        std::vector<Job> jobs;
        jobs.push_back(std::move(job));
        Submit(std::move(jobs));
    }

    // Blocks until no job is queued or running.
    void WaitUntilIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return unfinished_ == 0; });
    }

    // Lets the threads finish the jobs they have taken, then abandons the rest. The owner may call it more than once.
    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stop_.Cancel();
        }
        work_.notify_all();
        threads_.clear();

        std::deque<Job> undone = std::exchange(queue_, {});  // nobody else touches a stopped queue
        Abandon(undone);
        Finish(undone.size());
    }

    // Set as soon as a stop begins, so that a long job can end early.
    const CancellationToken* StopToken() const { return &stop_; }

private:
    void Work(uint32_t thread) {
        SetThreadName(setup_.threadName);
        for (std::vector<Job> batch; TakeBatch(batch);) {
            for (Job& job : batch) setup_.run(job, thread);
            const size_t count = batch.size();
            batch.clear();
            Finish(count);
        }
    }

    // Blocks until there is work; false once the pool stops.
    bool TakeBatch(std::vector<Job>& batch) {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !queue_.empty() || stop_.IsCancelled(); });
        if (stop_.IsCancelled()) return false;
        for (uint64_t bytes = 0; bytes < kBatchBytes && !queue_.empty(); queue_.pop_front()) {
            bytes += setup_.sizeOf ? setup_.sizeOf(queue_.front()) : kBatchBytes;
            batch.push_back(std::move(queue_.front()));
        }
        return true;
    }

    void Finish(size_t count) {
        const std::lock_guard lock(mutex_);
        unfinished_ -= count;
        if (unfinished_ == 0) idle_.notify_all();
    }

    template <class Jobs>
    void Abandon(Jobs& jobs) {
        if (!setup_.abandon) return;
        for (Job& job : jobs) setup_.abandon(job);
    }

    const Setup setup_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    size_t unfinished_ = 0;
    CancellationToken stop_;
    std::vector<std::jthread> threads_;
};

}  // namespace Tarn
