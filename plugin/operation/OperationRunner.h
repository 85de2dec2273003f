#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "plugin/operation/PatchOperation.h"
#include "sdk/PluginBase.h"

namespace Tarn::Client::QelPatch {

struct CompletedOperation {
    OperationTarget target;
    OperationResult result;
    OperationProgress progress;
    bool cancelled = false;  // it was told to stop, though it may have succeeded all the same
    bool timedOut = false;   // by the watchdog; a failure then says so, and is not Cancelled
};

// Runs one operation at a time, brings its progress and its end over to the host's thread, and cancels it when it stops
// advancing. For the host's thread only.
class OperationRunner {
public:
    struct Listener {
        std::function<void()> onProgress;                           // also at the start
        std::function<void(const CompletedOperation&)> onComplete;  // the runner is idle again by then
        // Optional, for work that may block: it runs on the operation's thread, once the completion has been posted.
        std::function<void(const OperationTarget&, const OperationResult&)> afterResult;
    };

    OperationRunner(PluginBase& host, const Deployment& deployment, PatchLogger logger, Listener listener,
                    std::chrono::nanoseconds stallLimit = std::chrono::seconds(300));

    // Does nothing while another operation is running. The logger is for the engine.
    void Start(OperationTarget target, const PatchLogger& engineLogger);

    // Returns once the operation's thread has ended. The host goes on meanwhile, so anything may have happened by then,
    // the operation's completion included; otherwise that follows.
    void CancelUpdate(bool forRestart);
    // Cancels the running operation, waits for it and completes it at once, where its completion job has not run
    // yet: after the shutdown entry no job runs, and an ended operation still owes its outcome.
    void Stop();
    // Whether a cancellation has ever been for the sake of a restart rather than the user's wish.
    bool WasStoppedForRestart() const { return stopForRestart_; }

    // From Start until the completion.
    bool IsRunning() const { return operation_ != nullptr; }
    bool IsRunning(Component component) const { return operation_ && operation_->Target().component == component; }
    // Of the running operation.
    const OperationProgress& Progress() const { return progress_; }

private:
    void SampleProgress(const PatchProgressRecord& record);
    void CancelForLackOfProgress();
    // Completes the operation whose thread has posted its result, unless that has been done.
    void CompleteEnded();
    void Complete(OperationResult result);

    PluginBase& host_;
    const Deployment& deployment_;
    const PatchLogger logger_;
    const Listener listener_;
    const std::chrono::nanoseconds stallLimit_;

    OperationProgress progress_{SteadyTime()};
    ProgressThrottle throttle_;  // a busy host runs the jobs of many records in a burst
    bool timedOut_ = false;
    bool stopForRestart_ = false;
    std::unique_ptr<PatchOperation> operation_;

    std::mutex endedMutex_;
    std::optional<OperationResult> endedResult_;  // posted by the operation's thread, until its completion
};

}  // namespace Tarn::Client::QelPatch
