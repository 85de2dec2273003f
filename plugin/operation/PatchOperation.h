#pragma once

#include <functional>
#include <string>
#include <thread>

#include "core/CancellationToken.h"
#include "core/WaitableResult.h"
#include "plugin/PatchEventSender.h"
#include "plugin/operation/OperationProgress.h"
#include "plugin/operation/OperationTarget.h"
#include "plugin/settings/Deployment.h"

namespace Tarn::Client::QelPatch {

struct OperationResult {
    Maybe<void> outcome;
    DownloadStatistics statistics;
    std::string jobId;  // a UUID, which ties together all that is reported of the operation
};

// One update or repair, running on a thread of its own from its construction on.
class PatchOperation {
public:
    // Both are called on the operation's threads.
    struct Listener {
        ProgressCallback onProgress;                      // throttled
        std::function<void(OperationResult)> onComplete;  // once, whatever happens
    };

    // The deployment must outlive the operation.
    PatchOperation(OperationTarget target, const Deployment& deployment, PatchLogger logger, Listener listener);
    // Cancels it, and blocks until its thread has ended.
    ~PatchOperation();

    const OperationTarget& Target() const { return target_; }

    // Returns at once.
    void Cancel() { token_.Cancel(); }
    bool WasCancelled() const { return token_.IsCancelled(); }

    // Ready once the thread has nothing more to do. It may outlive the operation.
    WaitableResult<void> Ended() const { return ended_; }

private:
    void Run();
    Maybe<void> RunEngine();

    const OperationTarget target_;
    const Deployment& deployment_;
    const Listener listener_;
    PatchEventSender eventSender_;
    CancellationToken token_;
    WaitableResult<void> ended_;
    std::thread thread_;
};

}  // namespace Tarn::Client::QelPatch
