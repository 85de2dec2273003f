/*
 * Runs one patch operation at a time and reports on it to the listener. The operation's callbacks
 * post jobs to the host's scheduler, where progress is sampled and the end is handled; the result
 * itself waits in endedResult_ under a lock. A timer cancels an operation that has stopped
 * advancing. Whichever comes first, the completion job or Stop, takes the result, destroys the
 * operation and calls onComplete.
 */
#include "plugin/operation/OperationRunner.h"

#include <utility>

namespace Tarn::Client::QelPatch {
namespace {

constexpr const char* kWatchdogTimer = "qel-patch.check-patch-timeout";
constexpr const char* kProgressJob = "qel-patch.patch-progress";
constexpr PerComponent<const char*> kCompletionJobs = {"qel-patch.complete-client-update",
                                                       "qel-patch.complete-game-update"};

void MarkTimedOut(Failure& failure, Component component) {
    constexpr PerComponent<StaticText> kContexts = {"Client update timed out {timed_out!}",
                                                    "Game update timed out {timed_out!}"};
    AddFailureContext(failure, kContexts[component], "true").WithCode(FailureCode::Unspecified);
}

}  // namespace

OperationRunner::OperationRunner(PluginBase& host, const Deployment& deployment, PatchLogger logger, Listener listener,
                                 std::chrono::nanoseconds stallLimit)
    : host_(host),
      deployment_(deployment),
      logger_(std::move(logger)),
      listener_(std::move(listener)),
      stallLimit_(stallLimit) {}

void OperationRunner::Start(OperationTarget target, const PatchLogger& engineLogger) {
    // A start while an operation exists is dropped without notice, its target included.
    if (operation_) return;
    progress_ = OperationProgress(SteadyNow());
    throttle_ = {};
    timedOut_ = false;

    // The jobs carry copies, and find the operation only through the runner.
    HostScheduler& scheduler = host_.GetScheduler();
    const auto postProgress = [this, &scheduler](const PatchProgressRecord& record) {
        scheduler.ScheduleTask(kProgressJob, [this, record] { SampleProgress(record); });
    };
    // Takes its own copy of the target, which is moved into the operation below. The result is
    // stored before the job is posted, because the job carries none and looks for it in
    // endedResult_.
    const auto postCompletion = [this, &scheduler, target](const OperationResult& result) {
        {
            const std::lock_guard lock(endedMutex_);
            endedResult_ = result;
        }
        scheduler.ScheduleTask(kCompletionJobs[target.component], [this] { CompleteEnded(); });
        if (listener_.afterResult) listener_.afterResult(target, result);
    };
    operation_ = std::make_unique<PatchOperation>(std::move(target), deployment_, engineLogger,
                                                  PatchOperation::Listener{postProgress, postCompletion});
    scheduler.StartTimer(kWatchdogTimer, 1.0, [this] { CancelForLackOfProgress(); });
    listener_.onProgress();
}

void OperationRunner::CancelUpdate(bool forRestart) {
    // Noted even when there is no operation to cancel.
    if (forRestart) stopForRestart_ = true;
    if (!operation_) return;

    LogWithFields(logger_, "Cancelling update");
    operation_->Cancel();
    // During a yield, the completion may destroy the operation and another may take its place.
    const WaitableResult<void> ended = operation_->Ended();
    while (!ended.IsReady()) YieldToHost(host_);
}

// Completes the operation here instead of waiting for the posted job, which then finds the result
// gone and does nothing.
void OperationRunner::Stop() {
    CancelUpdate(/*forRestart=*/false);
    CompleteEnded();
}

void OperationRunner::SampleProgress(const PatchProgressRecord& record) {
    // Records that arrive after the timeout are ignored, so the report shows the progress at which
    // the operation stalled.
    if (timedOut_) return;
    const SteadyTime now = SteadyNow();
    progress_.Sample(record, now);
    if (throttle_.Admit(record, now)) listener_.onProgress();
}

void OperationRunner::CancelForLackOfProgress() {
    // Time counts from the last growth in percentage, or from the start before the first sample.
    // With a limit of 60 s and an advance at 100 s, the operation is still left alone at 160 s and
    // cancelled at the first check after that. The flag keeps later checks from cancelling again.
    if (timedOut_ || SteadyNow() - progress_.LastAdvance() <= stallLimit_) return;
    LogWithFields(logger_, LogLevel::Error, {}, "Cancelling update operation due to lack of progress");
    timedOut_ = true;
    operation_->Cancel();
}

void OperationRunner::CompleteEnded() {
    std::optional<OperationResult> result;
    {
        const std::lock_guard lock(endedMutex_);
        // Emptying the slot ensures that a result is completed only once. The lock is released
        // before Complete, so the listener doesn't run under it.
        result = std::exchange(endedResult_, std::nullopt);
    }
    if (result && operation_) Complete(std::move(*result));
}

void OperationRunner::Complete(OperationResult result) {
    // The timer's callback uses operation_ without a null check, so it has to stop before the
    // operation is destroyed.
    host_.GetScheduler().StopTimer(kWatchdogTimer);
    // An operation that succeeds in spite of the cancellation keeps its success, though timedOut_
    // is still passed on.
    if (timedOut_ && !result.outcome) MarkTimedOut(result.outcome.GetFailure(), operation_->Target().component);

    // Everything the listener needs is gathered before the reset. The operation is gone by the
    // time onComplete runs, so the listener can call Start from there without being turned away.
    const CompletedOperation completed = {operation_->Target(), std::move(result), progress_,
                                          operation_->WasCancelled(), timedOut_};
    operation_.reset();
    listener_.onComplete(completed);
}

}  // namespace Tarn::Client::QelPatch
