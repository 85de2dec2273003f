#include "tools/host/JobLoop.h"

#include <algorithm>
#include <limits>

namespace Tarn::StandIn {

void JobLoop::Post(std::string label, std::function<void()> job, double delaySeconds) {
    const std::lock_guard lock(mutex_);
    jobs_[{Now() + FromSeconds(delaySeconds), postCount_++}] = {std::move(label), std::move(job)};
    posted_.notify_all();
}

bool JobLoop::RunDueJobs() {
    const Position end = Present();
    bool ran = false;
    while (RunFirstBefore(end)) ran = true;
    return ran;
}

void JobLoop::Advance(double seconds) {
    const Position end{Present().first + FromSeconds(seconds), std::numeric_limits<uint64_t>::max()};
    while (RunFirstBefore(end)) continue;
    const std::lock_guard lock(mutex_);
    SkipTo(end.first);
}

bool JobLoop::RunUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const SteadyTime limit = SteadyNow() + FromSeconds(timeoutSeconds);
    while (!condition()) {
        if (SteadyNow() >= limit) return false;
        if (!RunFirstBefore(Present())) WaitForJob(limit);
    }
    return true;
}

void JobLoop::WaitForJob(SteadyTime limit) {
    std::unique_lock lock(mutex_);
    if (!jobs_.empty()) {
        const Time delay = jobs_.begin()->first.first - Now();
        if (delay <= Time::zero()) return;
        if (clock_ == HostClock::RealTime) limit = std::min(limit, SteadyNow() + delay);
    }
    const uint64_t seen = postCount_;
    posted_.wait_until(lock, limit, [&] { return postCount_ != seen; });
}

std::vector<std::string> JobLoop::PendingLabels() const {
    std::vector<std::string> labels;
    const std::lock_guard lock(mutex_);
    for (const auto& [position, job] : jobs_) labels.push_back(job.label);
    return labels;
}

void JobLoop::DropJobs() {
    const std::lock_guard lock(mutex_);
    jobs_.clear();
}

JobLoop::Time JobLoop::Now() const {
    return clock_ == HostClock::RealTime ? skipped_ + (SteadyNow() - start_) : skipped_;
}

void JobLoop::SkipTo(Time time) { skipped_ += std::max(time - Now(), Time::zero()); }

JobLoop::Position JobLoop::Present() const {
    const std::lock_guard lock(mutex_);
    return {Now(), postCount_};
}

bool JobLoop::RunFirstBefore(Position end) {
    std::unique_lock lock(mutex_);
    if (jobs_.empty() || jobs_.begin()->first >= end) return false;
    const auto job = jobs_.extract(jobs_.begin());
    SkipTo(job.key().first);
    lock.unlock();
    job.mapped().run();
    return true;
}

}  // namespace Tarn::StandIn
