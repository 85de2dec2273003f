#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"

namespace Tarn::StandIn {

enum class HostClock {
    Manual,    // moves only with Advance, so that a test never races a timer
    RealTime,  // also moves by itself
};

// The host's queue of delayed jobs. Any thread may post; the thread that runs the jobs is "the host's thread". A job
// may run the loop again from within.
class JobLoop {
public:
    explicit JobLoop(HostClock clock) : clock_(clock) {}

    void Post(std::string label, std::function<void()> job, double delaySeconds = 0);

    // Runs the jobs that are due now, but not those which they post. Returns whether there were any.
    bool RunDueJobs();

    // Moves the clock on without waiting, and runs every job that falls due on the way, each at its time.
    void Advance(double seconds);

    // Runs jobs until the condition holds, which is tested before each, and sleeps while none is due. Returns false
    // when that much real time has passed first.
    [[nodiscard]] bool RunUntil(const std::function<bool()>& condition, double timeoutSeconds = 120);

    // Sleeps until a job is due, but not past the limit.
    void WaitForJob(SteadyTime limit);

    // In the order in which they would run.
    std::vector<std::string> PendingLabels() const;

    void DropJobs();

private:
    using Time = std::chrono::nanoseconds;       // on the host's clock
    using Position = std::pair<Time, uint64_t>;  // the due time, then the order of posting

    struct Job {
        std::string label;
        std::function<void()> run;
    };

    // These two need the lock.
    Time Now() const;
    void SkipTo(Time time);

    // The position after every job that is due.
    Position Present() const;
    // Runs the first job if it comes before the position.
    bool RunFirstBefore(Position end);

    const HostClock clock_;
    const SteadyTime start_ = SteadyNow();

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::map<Position, Job> jobs_;
    uint64_t postCount_ = 0;
    Time skipped_{};
};

}  // namespace Tarn::StandIn
