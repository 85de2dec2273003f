#include "sdk/HostScheduler.h"

#include "core/CheckedFormat.h"
#include "core/Logger.h"
#include "sdk/boundary/Guarded.h"

namespace Tarn {

uint64_t YieldToHost(const PluginConnection& plugin) {
    plugin.CallHost(&CoreApi::beginYield, "Wait: yield", HostWord{0});
    plugin.CallHost(&CoreApi::yield);
    return plugin.CallHost(&CoreApi::endYield);
}

void HostScheduler::ScheduleTask(const std::string& name, Job job, SteadyTime deadline) {
    const SteadyTime now = SteadyNow();
    const double delay = deadline > now ? ToSeconds(deadline - now) : 0.0;

    std::unique_lock lock(taskMutex_);
    const auto position = tasks_.insert(tasks_.end(), {this, std::move(job)});
    position->position = position;
    void* const context = &*position;
    lock.unlock();

    plugin_.CallHost(&CoreApi::schedule, name.c_str(), &ScheduledTaskCallback, context, delay, HostWord{0});
}

void HostScheduler::ScheduledTaskCallback(void* context) {
    auto& task = *static_cast<TaskContext*>(context);
    RunGuarded("a host job", [&] { task.scheduler->TakeJob(task)(); });
}

HostScheduler::Job HostScheduler::TakeJob(TaskContext& task) {
    const std::lock_guard lock(taskMutex_);
    Job job = std::move(task.job);
    tasks_.erase(task.position);
    return job;
}

void HostScheduler::StartTimer(const std::string& name, double intervalSeconds, Job job) {
    const uint64_t generation = ++lastGeneration_;
    timers_[name] = {intervalSeconds, generation, std::make_shared<Job>(std::move(job))};
    ScheduleFiring(name, generation, SteadyNow() + FromSeconds(intervalSeconds));
}

void HostScheduler::ScheduleFiring(const std::string& name, uint64_t generation, SteadyTime deadline) {
    const auto fire = [this, name, generation] { Fire(name, generation); };
    ScheduleTask(CheckedFormat("Timer: %1", name), fire, deadline);
}

void HostScheduler::Fire(const std::string& name, uint64_t generation) {
    auto found = timers_.find(name);
    if (found == timers_.end()) {
        LogPrintf(LogLevel::Warn, LogCategory::kDebug | LogCategory::kNetwork, "%s: Couldn't find timer named %s",
                  plugin_.GetShortName().c_str(), name.c_str());
        return;
    }
    const TimerRecord timer = found->second;
    if (timer.generation != generation) return;

    const SteadyTime next = SteadyNow() + FromSeconds(timer.intervalSeconds);
    RunGuarded("a timer", *timer.job);

    found = timers_.find(name);
    if (found != timers_.end() && found->second.generation == generation) ScheduleFiring(name, generation, next);
}

}  // namespace Tarn
