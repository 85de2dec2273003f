// Entry header.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/Clock.h"
#include "sdk/boundary/PluginConnection.h"

namespace Tarn {

// Lets the host run its pending work, this plug-in's jobs included. Call it between polls, on the host's thread.
// The result means something to the host alone.
uint64_t YieldToHost(const PluginConnection& plugin);

// Runs a plug-in's jobs and timers on the host's thread. Nothing runs after the shutdown entry.
class HostScheduler {
public:
    using Job = std::function<void()>;

    explicit HostScheduler(const PluginConnection& plugin) : plugin_(plugin) {}

    // Runs the job once, no sooner than the deadline. This is the way back from any other thread.
    void ScheduleTask(const std::string& name, Job job, SteadyTime deadline = {});

    // Runs the job every interval, from start to start, the first time one interval from now. Starting a timer that is
    // running replaces it. Timers belong to the host's thread; their jobs may start and stop any of them.
    void StartTimer(const std::string& name, double intervalSeconds, Job job);
    void StopTimer(const std::string& name) { timers_.erase(name); }
    void StopAllTimers() { timers_.clear(); }

private:
    // Its address is the context that the host holds.
    struct TaskContext {
        HostScheduler* scheduler;
        Job job;
        std::list<TaskContext>::iterator position;
    };

    struct TimerRecord {
        double intervalSeconds;
        uint64_t generation;       // tells its firings from those of earlier timers of that name
        std::shared_ptr<Job> job;  // shared with a firing, which may outlive the record
    };

    static void ScheduledTaskCallback(void* context);
    Job TakeJob(TaskContext& task);
    void ScheduleFiring(const std::string& name, uint64_t generation, SteadyTime deadline);
    void Fire(const std::string& name, uint64_t generation);

    const PluginConnection& plugin_;

    std::mutex taskMutex_;
    std::list<TaskContext> tasks_;

    std::unordered_map<std::string, TimerRecord> timers_;
    uint64_t lastGeneration_ = 0;
};

}  // namespace Tarn
