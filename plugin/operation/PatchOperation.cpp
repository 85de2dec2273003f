#include "plugin/operation/PatchOperation.h"

#include "core/Uuid.h"
#include "plugin/operation/RunUpdater.h"
#include "sdk/boundary/Guarded.h"

namespace Tarn::Client::QelPatch {

PatchOperation::PatchOperation(OperationTarget target, const Deployment& deployment, PatchLogger logger,
                               Listener listener)
    : target_(std::move(target)),
      deployment_(deployment),
      listener_(std::move(listener)),
      eventSender_(std::move(logger)),
      thread_(&PatchOperation::Run, this) {}

PatchOperation::~PatchOperation() {
    Cancel();
    thread_.join();
}

void PatchOperation::Run() {
    // Running out of memory fails the update; it must not take the host down.
    Maybe<void> outcome = Failure("Update ended unexpectedly");
    RunGuarded("update", [&] { outcome = RunEngine(); });

    listener_.onComplete({std::move(outcome), eventSender_.SnapshotDownloadStatistics(), FormatUuidText(CreateUuid())});
    ended_.SetValue();
}

Maybe<void> PatchOperation::RunEngine() {
    ProgressThrottle throttle;
    const auto onProgress = [&](const PatchProgressRecord& record) {
        if (throttle.Admit(record, SteadyNow())) listener_.onProgress(record);
    };
    return RunUpdater(target_, deployment_, eventSender_.GetLogger(), onProgress, &token_);
}

}  // namespace Tarn::Client::QelPatch
