#pragma once

#include <string>

#include "plugin/KillProcesses.h"
#include "plugin/UpdateCheck.h"
#include "plugin/install/Installs.h"
#include "plugin/operation/OperationRunner.h"
#include "plugin/telemetry/OperationEvent.h"

namespace Tarn::Client::QelPatch {

// Tells telemetry how the patcher's work has ended. It only reads its sources, and ignores what the host answers.
// For the host's thread only, unless a call says otherwise.
class Reporter {
public:
    struct Sources {
        const Settings& settings;
        const PublishedRelease& release;
        const Installs& installs;
    };

    Reporter(const PluginBase& host, const TelemetryEventData& telemetry, const BeaconSettings& beacon,
             const Sources& sources, PatchLogger logger)
        : host_(host), telemetry_(telemetry), beacon_(beacon), sources_(sources), logger_(std::move(logger)) {}

    // Of the successful checks, only the first is reported.
    void ReportCheck(const CheckOutcome& check);
    void ReportDamage(Component component, const Failure& damage) const;
    void ReportKilledProcess(const KilledProcess& process) const;

    // Describes the install as it was before the operation, so call it before the outcome is recorded.
    void ReportOperationOutcome(const CompletedOperation& operation, bool stopForRestart) const;
    // Any thread may call it.
    void ReportDownloads(const OperationTarget& target, const OperationResult& result) const;

private:
    TelemetryFields DescribeInstall(const OperationTarget& target) const;
    void Send(OperationEvent event, bool stopForRestart = false) const;

    const PluginBase& host_;
    const TelemetryEventData& telemetry_;
    const BeaconSettings& beacon_;
    const Sources sources_;
    const PatchLogger logger_;
    bool initialCheck_ = true;  // until one has succeeded
};

}  // namespace Tarn::Client::QelPatch
