/*
 * Turns the results of checks, verifications, killed processes, updates and repairs into
 * OperationEvents. The Report methods fill in what is particular to each, and most pass the event
 * to Send, which adds the patchline and toggles of that moment. ReportDownloads goes round Send
 * and hands its statistics straight to the host's telemetry sender. The one state that changes is
 * initialCheck_, which ReportCheck clears after the first success.
 */
#include "plugin/telemetry/Reporter.h"

#include "core/Bytes.h"
#include "core/Files.h"
#include "core/Process.h"
#include "plugin/settings/Environment.h"
#include "plugin/telemetry/CdnBeacon.h"
#include "plugin/telemetry/CdnReport.h"
#include "plugin/telemetry/DownloadReports.h"
#include "plugin/telemetry/ReportFields.h"
#include "plugin/telemetry/UpdateReport.h"
#include "sdk/InstallSettings.h"
#include "sdk/readers/JsonReader.h"

namespace Tarn::Client::QelPatch {
namespace {

// The failure's own code wins. Only an Unspecified one is replaced by what the transfer's error
// code, response code and stall flag suggest.
OperationEvent DescribeFailedDownload(const Failure& failure) {
    const DownloadFailure download = BuildDownloadReport(failure);
    FailureCode code = failure.GetCode();
    if (code == FailureCode::Unspecified) {
        code = ClassifyTransferFailure(download.errorCode, download.responseCode, download.stalled);
    }
    return {
        .failure = failure, .failureIdentifier = FailureCodeName(code), .fields = BuildDownloadEventFields(download)};
}

// Covers a record that arrived, whether or not it could be parsed. One that couldn't is sent as a
// failure, identified as DownloadedCorruptData whatever code the parser's failure has.
OperationEvent DescribeDownloadedRecord(const CheckOutcome& check) {
    OperationEvent event = {.fields = {{"url", check.url}}};
    AddServerFields(event.fields, check.statistics);
    if (check.record) {
        SetFields(event.fields, {{"version", check.record->version}, {"published_at", check.record->timestamp}});
    } else {
        event.fields["parse_error"] = "true";
        event.failure = check.record.GetFailure();
        event.failureIdentifier = FailureCodeName(FailureCode::DownloadedCorruptData);
    }
    return event;
}

// Far more than the few findings that the game writes there. A larger marker is damaged, and still asks for a repair.
constexpr uint64_t kMaxRepairMarkerSize = 64 * kKiB;

// The game may say in its repair marker what it has found, as a JSON object.
void AddCorruptionDetails(TelemetryFields& fields, const std::string& markerPath, const PatchLogger& logger) {
    // A missing marker also ends up in the branch below. IsFile then tells it from one that is
    // there but unreadable, damaged or above the limit, and only the latter is logged.
    const BindingResult marker = ReadAndParseFile(markerPath, kMaxRepairMarkerSize);
    if (!marker.IsOk()) {
        // It asks for a repair all the same.
        if (IsFile(markerPath)) {
            LogFailureWarning(
                logger, MakeFailure("Couldn't read the findings of the repair marker: {error}", marker.GetError()));
        }
        return;
    }
    // The prefix keeps names chosen by the marker's writer apart from the event's own keys:
    // "reason" becomes "corruption_reason" and can't replace the real one.
    for (const auto& [name, value] : marker.Value().Fields()) fields["corruption_" + name] = value.ToText();
}

}  // namespace

void Reporter::ReportCheck(const CheckOutcome& check) {
    // Failures pass at any time. For failure, success, success, failure, three events go out, with
    // "initial_check" reading "true", "true" and "false".
    if (check.record && !initialCheck_) return;
    // When nothing was downloaded, the record is taken to hold the failure that explains it.
    OperationEvent event =
        check.downloaded ? DescribeDownloadedRecord(check) : DescribeFailedDownload(check.record.GetFailure());
    event.operationType = "check";
    SetFields(event.fields, {{"initial_check", initialCheck_}});
    Send(std::move(event));
    // Cleared only after the field above was written, so that the first success still counts as
    // part of the initial check.
    if (check.record) initialCheck_ = false;
}

void Reporter::ReportDamage(Component component, const Failure& damage) const {
    // The values follow the order of OperationEvent's members: product, operation type, failure,
    // identifier. Reordering that struct would break this call and the one for killed processes.
    Send({kSolutionNames[component], "verification", damage, FailureCodeName(damage.GetCode())});
}

void Reporter::ReportKilledProcess(const KilledProcess& process) const {
    TelemetryFields fields = MakeFields({
        {"executable", process.executable},
        {"pid", process.pid},
        {"current_pid", CurrentProcessId()},
        {"parent_pid", process.parentPid},
    });
    // The identifier matters only if process.failure is set; AddOutcome ignores it when the
    // process was ended successfully.
    Send({kSolutionNames.game, "kill_process", process.failure, "Unspecified", std::move(fields)});
}

void Reporter::ReportOperationOutcome(const CompletedOperation& operation, bool stopForRestart) const {
    const OperationTarget& target = operation.target;
    const OperationResult& result = operation.result;
    // Only the game's repairs are told apart here, as they are the user's doing.
    const bool isRepair = target.component == Component::Game && target.repair;
    // A recorded inconsistency comes first, then "Corrupted" for a repair of the game. If the
    // reason stays empty, AddUpdateReport sends "Out of date".
    std::string reason = sources_.installs.Status(target.component).inconsistency;
    if (reason.empty() && isRepair) reason = "Corrupted";

    OperationEvent event = {.productName = kSolutionNames[target.component],
                            .operationType = isRepair ? "repair" : "update",
                            .failure = result.outcome ? Failure() : result.outcome.GetFailure(),
                            .fields = DescribeInstall(target)};
    // The event's failure has to be set by now, because the probes and the choice of identifier
    // depend on it. FinishedUpdate holds references, among them one to the local reason, so it
    // mustn't be kept beyond this call.
    AddUpdateReport(event,
                    {result.jobId, target.locale, reason, operation.progress, result.statistics, operation.timedOut},
                    logger_);
    Send(std::move(event), stopForRestart);
    SendCdnMeasurementBeacon(host_, beacon_, result.statistics);
}

// Uses neither initialCheck_ nor the sources, which the host's thread works with; keep it so, as
// other threads may call this. Here a repair of any component is called "repair", whereas
// ReportOperationOutcome does so for the game alone.
void Reporter::ReportDownloads(const OperationTarget& target, const OperationResult& result) const {
    SendCdnStatistics(host_.GetTelemetrySender(), result.statistics,
                      {result.jobId, kSolutionNames[target.component], target.repair ? "repair" : "update"});
}

// The old release comes from the recorded status and the new one from the target's manifest URL.
// Once the outcome is recorded, the status no longer describes the install that the operation
// started from.
TelemetryFields Reporter::DescribeInstall(const OperationTarget& target) const {
    const InstallStatus& status = sources_.installs.Status(target.component);
    const BindingValue migratedTime = GetInstallSetting(host_, kMigratedTimeKeys[target.component]).ValueOr();
    TelemetryFields fields = MakeFields({
        {"old_release", FormatId(status.releaseId)},
        {"new_release", FormatId(ReleaseIdOfManifestUrl(target.manifestUrl))},
        {"out_of_date", status.updateAvailable},
        {"inconsistent", status.IsInconsistent()},
        {"initial_install", target.initialInstall},
        {"migrated_time", migratedTime.GetString()},
    });
    if (target.component == Component::Game)
        AddCorruptionDetails(fields, target.directories.RepairMarkerPath(), logger_);
    return fields;
}

// The context is built anew for each event, so a changed patchline or toggle shows from the next
// event on.
void Reporter::Send(OperationEvent event, bool stopForRestart) const {
    const OperationEventContext context = {.patchline = sources_.settings.OfRegion().patchline,
                                           .toggles = sources_.release.GetToggles(),
                                           .stopForRestart = stopForRestart};
    SendPatcherOperationEvent(telemetry_, context, std::move(event));
}

}  // namespace Tarn::Client::QelPatch
