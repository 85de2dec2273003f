#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugin/LogCleanup.h"
#include "plugin/PatchLog.h"
#include "plugin/StatePublisher.h"
#include "plugin/telemetry/Reporter.h"

namespace Tarn::Client::QelPatch {

// The patcher of an install that is configured for it. Its collaborators each keep one part of the state and do one
// kind of work; it connects them, and decides what follows from a request or an event:
//
//     start-up ── 10 s, or a visible window ──> verify the installs ──┐
//         └── every 30 s ──> check for a release ─────────────────────┴──> compare ──> "an update is available"
//
//     a legacy install ──> migrate, after the first verification ──> verify and check again
//
//     start-patching ──> client update ──> restart, or else ──> game update ──> check again
//
// Everything here runs on the host's thread. Requests that come at the wrong time are ignored.
class Patcher {
public:
    // The deployment must outlive it.
    Patcher(PluginBase& host, const Deployment& deployment, Settings settings, Environment environment,
            PatchLogger logger);

    void Start();
    // Ends a running operation without blocking the host, and reports its end. The destructor ends the remaining
    // threads.
    void Stop() {
        stopping_ = true;
        operations_.Stop();
    }

    // These have no answer while the patcher that they concern is off.
    std::optional<Api::InstallPaths> GetInstallLocation() const;
    std::optional<Api::ProductState> GetProductState() const { return state_.BuildProductState(); }
    std::optional<Api::PatcherStatus> GetStatus() const { return state_.BuildStatus(); }
    std::optional<std::vector<Api::PatcherNotification>> GetNotifications() const;

    void OnStartCheckingRequest();
    void OnStopCheckingRequest() { check_.StopChecking(); }
    void OnStartPatchingRequest();
    void OnStopPatchingRequest(bool restart) { operations_.CancelUpdate(restart); }
    void OnDetectCorruptionRequest();
    void OnPartialRepairRequest();
    void OnSelfUpdateRestart(bool force) { selfUpdate_.SetForceRestart(force); }
    void OnUxChanged(const Api::UxResource& ux);
    void DeleteNotification(const std::string& id) { notifications_.Delete(id); }

private:
    void ScheduleInitializeInstalls(SteadyTime time);
    void InitializeInstalls();
    void OnMigrated();
    void VerifyInstalls(bool quietGame = false);
    void CompareReleaseIds();
    void OnNewRelease();

    void OnRegionLocaleResource(const PluginResourceEvent& event);
    void OnRegionLocaleUpdate(const Api::RegionLocale& before, const Api::RegionLocale& after);

    bool CanStartOperation() const;
    bool NeedsUpdate(Component component) const;
    OperationTarget MakeTarget(Component component, bool repair) const;
    void StartClientUpdate();
    void StartGameUpdate(bool repair);

    void OnOperationComplete(const CompletedOperation& operation);
    void RecheckAfterOperation(const OperationTarget& target);

    // Each depends only on those above it. What the ones below must hear of goes through a callback to this class.
    PluginBase& host_;
    const Environment environment_;
    const PatchLogger logger_;
    Settings settings_;
    const InstallDirectories directories_;
    const HttpHeaders requestHeaders_;
    TelemetryEventData telemetry_;
    RetainedLog retainedLog_;

    PublishedRelease release_;
    Installs installs_;
    Notifications notifications_;
    SelfUpdate selfUpdate_;
    Reporter reporter_;
    UpdateCheck check_;
    LogCleanup logCleanup_;
    SiloMigration migration_;
    OperationRunner operations_;
    StatePublisher state_;
    bool stopping_ = false;  // from the shutdown on: an operation that ends is reported, and nothing follows it
};

}  // namespace Tarn::Client::QelPatch
