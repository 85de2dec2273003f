/*
 * Fills an event with the figures of a finished update or repair, but leaves the sending to the
 * caller. AddUpdateReport passes the same field map through a row of helpers, which read the
 * progress records and the download statistics. All durations that run up to the present use one
 * shared time, so they agree with each other. AddProbes then asks the system about the failure,
 * and IdentifyFailure picks the identifier from the failure, the network trouble and the timeout.
 */
#include "plugin/telemetry/UpdateReport.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/Process.h"
#include "plugin/Product.h"
#include "plugin/SystemProbes.h"
#include "plugin/telemetry/DownloadReports.h"
#include "plugin/telemetry/ReportFields.h"

namespace Tarn::Client::QelPatch {
namespace {

// Ties a stage to the text sent as "phase" and to the key under which its duration is sent.
struct PhaseKeys {
    ProgressStage stage;
    const char* name;
    const char* durationKey;
};

// The names sent differ from the stages' own: FileDownload is reported as "manifest" and Rebuild
// as "repair". A stage that isn't listed here gets neither a duration nor a "phase".
constexpr std::array kPhases = {
    PhaseKeys{ProgressStage::FileDownload, "manifest", "manifest_duration_secs"},
    PhaseKeys{ProgressStage::Update, "update", "update_duration_secs"},
    PhaseKeys{ProgressStage::Rebuild, "repair", "repair_duration_secs"},
};

// Counts repeated data as well: an entry with 300 bytes from earlier attempts and 1000 last
// received adds 1300.
uint64_t CountRangeBytes(const DownloadStatistics& statistics) {
    uint64_t total = 0;
    for (const auto& [id, bytes] : statistics.rangeRequestBytes) {
        total += bytes.earlierAttemptsBytes + bytes.lastReceivedBytes;
    }
    return total;
}

// The span from the first range request to the end of the last, pauses included. Without an end,
// or with one before the start, it runs up to now: a start at 10 s and an end at 25 s give 15, and
// no end with now at 40 s gives 30. Without any range request it is 0.
double DownloadSeconds(const DownloadStatistics& statistics, SteadyTime now) {
    const std::optional<SteadyTime>& start = statistics.firstRangeRequestStart;
    const std::optional<SteadyTime>& end = statistics.lastRangeRequestEnd;
    if (!start) return 0;
    return ToSeconds((end && *end >= *start ? *end : now) - *start);
}

void AddRun(TelemetryFields& fields, const FinishedUpdate& update, SteadyTime now) {
    const PatchProgressRecord::Update& work = update.progress.Latest().update;
    // The latest record may belong to another stage, so the manifest and repair counters come from
    // the last record of their own stage.
    const ProgressCounter manifest = update.progress.LastRecordOf(ProgressStage::FileDownload).file.bytes;
    const ProgressCounter repair = update.progress.LastRecordOf(ProgressStage::Rebuild).rebuild.bytes;
    const uint64_t rangeBytes = CountRangeBytes(update.statistics);
    // The array behind an initializer_list lives as long as rows only because rows is initialized
    // directly from the braces. Assigning a braced list to it later would leave it dangling.
    // "total_download_bytes" is the manifest plus the range requests: 2 MB and 50 MB give 52 MB.
    const ReportRows rows = {
        {"uuid", update.jobId},
        {"reason", update.reason.empty() ? "Out of date" : update.reason},
        {"locale", update.locale},
        {"total_duration_secs", ToSeconds(now - update.progress.StartTime())},
        {"total_download_bytes", manifest.done + rangeBytes},
        {"download_duration_secs", DownloadSeconds(update.statistics, now)},
        {"bytes_downloaded_total", rangeBytes},
        {"bytes_downloaded_current", work.download.bytes.done},
        {"bytes_to_download", work.download.bytes.total},
        {"bytes_rw_current", work.reuse.done + work.write.done},
        {"bytes_to_rw", work.reuse.total + work.write.total},
        {"bytes_repaired_current", repair.done},
        {"bytes_to_repair", repair.total},
        {"manifest_bytes_downloaded_current", manifest.done},
        {"manifest_bytes_to_download", manifest.total},
        {"progress", update.progress.Latest().progress},
    };
    SetFields(fields, rows);
}

void AddPhases(TelemetryFields& fields, const OperationProgress& progress, SteadyTime now) {
    // Without samples there is no advance to measure from, so the key is left out.
    if (!progress.Samples().IsEmpty()) {
        SetFields(fields, {{"progress_idle_secs", ToSeconds(now - progress.LastAdvance())}});
    }
    for (const PhaseKeys& keys : kPhases) {
        // A phase that hasn't ended is measured up to now: started at 100 s with now at 130 s, it
        // gives 30. One that was never entered has no key at all, which differs from a duration of
        // zero.
        if (const OperationProgress::Phase* phase = progress.FindPhase(keys.stage)) {
            SetFields(fields, {{keys.durationKey, ToSeconds(phase->end.value_or(now) - phase->start)}});
        }
        if (keys.stage == progress.Latest().stage) fields["phase"] = keys.name;
    }
}

// Partial and full repairs are independent, so both pairs may be present. A code is sent only
// along with its reason.
void AddRepairs(TelemetryFields& fields, const DownloadStatistics& statistics) {
    if (!statistics.partialRepairReason.empty()) {
        fields["partial_repair_reason"] = statistics.partialRepairReason;
        fields["partial_repair_code"] = FailureCodeName(statistics.partialRepairCode);
    }
    if (!statistics.fullRepairReason.empty()) {
        fields["full_repair_reason"] = statistics.fullRepairReason;
        fields["full_repair_code"] = FailureCodeName(statistics.fullRepairCode);
    }
}

// The bundle requests that have received no data yet.
size_t CountQueuedRequests(const DownloadStatistics& statistics) {
    const size_t issued = statistics.chunkRequests;
    // The subtraction is unsigned, and min keeps it from wrapping: 10 issued with 7 entries give
    // 3, while 5 issued with 7 entries give 0 instead of a huge number.
    return issued - std::min(issued, statistics.rangeRequestBytes.size());
}

void AddRequests(TelemetryFields& fields, const DownloadStatistics& statistics) {
    const ReportRows rows = {
        {"dns_failures", statistics.nameResolutionFailures.size()},
        {"dns_fallbacks", statistics.dnsFallbacks},
        {"doh_fallbacks", statistics.dohFallbacks},
        {"chunk_retried_bytes_total", statistics.chunkRetriedBytes},
        {"requests", statistics.requests},
        {"failed_requests", statistics.downloadFailures.size()},
        {"failed_request_streak", statistics.failedRequestStreak},
        {"range_requests_ignored", statistics.rangeRequestsIgnored},
        {"range_requests_ignored_retried", statistics.rangeRequestsIgnoredRetried},
        {"range_requests_ignored_bytes", statistics.rangeRequestsIgnoredBytes},
        {"outstanding_bytes", statistics.outstandingBytes},
        {"queued_compressed_bytes", static_cast<int64_t>(statistics.queuedCompressedBytes)},
        {"queued_uncompressed_bytes", static_cast<int64_t>(statistics.queuedUncompressedBytes)},
        {"downloading_bytes", statistics.downloadingBytes},
        {"downloading_chunks", statistics.downloadingChunks},
        {"requests_queued", CountQueuedRequests(statistics)},
    };
    SetFields(fields, rows);
    AddServerFields(fields, statistics);
}

void AddDownloadFailures(TelemetryFields& fields, const DownloadStatistics& statistics) {
    // Tallied first and written afterwards, one key for each distinct code. Two failures with
    // error code 28 and one with response code 503 give "failures_curl_28" = 2 and
    // "failures_http_503" = 1. A failure with both codes counts under both, and a code of 0 under
    // neither.
    std::map<std::string, uint32_t> countsByKey;
    uint64_t failedBytes = 0;
    uint64_t stalledBytes = 0;
    uint64_t stalledRequests = 0;
    for (const DownloadFailure& failure : statistics.downloadFailures) {
        if (failure.errorCode != 0) ++countsByKey[CheckedFormat("failures_curl_%1", failure.errorCode)];
        if (failure.responseCode != 0) ++countsByKey[CheckedFormat("failures_http_%1", failure.responseCode)];
        failedBytes += failure.downloadedBytes;
        if (failure.stalled) {
            stalledBytes += failure.downloadedBytes;
            ++stalledRequests;
        }
    }

    for (const auto& [key, count] : countsByKey) SetFields(fields, {{key, count}});
    // The stalled bytes are a part of the failed bytes, not an addition to them. With 25 retried
    // chunk bytes, a stalled failure of 100 bytes and another of 50, the total is 175 and the
    // stalled share 100.
    const ReportRows rows = {
        {"download_failure_bytes_total", statistics.chunkRetriedBytes + failedBytes},
        {"stalled_bytes_total", stalledBytes},
        {"stalled_requests", stalledRequests},
    };
    SetFields(fields, rows);
}

// Adds what can be learned beyond the failure's own fields, which SendPatcherOperationEvent copies
// later under their own names. A field that is missing or of another type just leaves out what
// depends on it.
void AddLockHolder(TelemetryFields& fields, const FieldMap& diagnosis) {
    if (const double* started = diagnosis.Get<double>("started")) SetFields(fields, {{"process_start_secs", *started}});
    SetFields(fields, {{"current_pid", CurrentProcessId()}});

    const uint64_t* pid = diagnosis.Get<uint64_t>("pid");
    if (!pid) return;
    // The process may have exited since the diagnosis, so a failed lookup only omits the field.
    if (const Maybe<uint64_t> parent = GetParentProcessId(*pid)) SetFields(fields, {{"parent_pid", *parent}});

    // The arguments of other programs are none of our business.
    const std::string* process = diagnosis.Get<std::string>("process");
    if (!process || (*process != kClientExecutable && *process != kGameExecutable)) return;
    if (const Maybe<std::string> arguments = GetProcessCommandLine(*pid)) fields["process_args"] = *arguments;
}

void AddProbes(TelemetryFields& fields, const Failure& failure, const DownloadStatistics& statistics,
               const PatchLogger& logger) {
    if (failure.GetCode() == FailureCode::FileLocked) AddLockHolder(fields, failure.GetFields());
    // The && matters: file permissions are examined only after a denied access.
    if (failure.GetCode() == FailureCode::AccessDenied && CheckFilePermissions(failure, logger)) {
        fields["broken_permissions"] = "true";
    }
    if (!statistics.downloadFailures.empty()) {
        // A probe that fails counts as connected and not proxied, so "true" and "false" here may
        // also mean that the answer is unknown.
        SetFields(fields, {{"internet_connectivity", CheckInternetConnectivity().ValueOr(true)},
                           {"internet_proxied", GetProxyConfiguration().ValueOr(false)}});
    }
    // Sent for successes too. The key is spelled unlike its neighbours, but readers depend on it
    // as it is.
    if (const char* elevation = GetProcessElevation()) fields["userElevation"] = elevation;
}

// A failure without a code is put down to the network when that gave trouble.
const char* IdentifyFailure(const Failure& failure, const FinishedUpdate& update) {
    const DownloadStatistics& statistics = update.statistics;
    FailureCode code = failure.GetCode();
    // The order is the failure's own code, the last failed download, name resolution, then the
    // timeout. If the download can't be classified either, the next test still applies. A run that
    // timed out after failed name lookups is thus identified by AddressResolution, not "TimedOut".
    if (code == FailureCode::Unspecified && !statistics.downloadFailures.empty()) {
        const DownloadFailure& last = statistics.downloadFailures.back();
        code = ClassifyTransferFailure(last.errorCode, last.responseCode, last.stalled);
    }
    if (code == FailureCode::Unspecified && !statistics.nameResolutionFailures.empty()) {
        code = FailureCode::AddressResolution;
    }
    return code == FailureCode::Unspecified && update.timedOut ? "TimedOut" : FailureCodeName(code);
}

}  // namespace

void AddUpdateReport(OperationEvent& event, const FinishedUpdate& update, const PatchLogger& logger, SteadyTime now) {
    AddRun(event.fields, update, now);
    AddPhases(event.fields, update.progress, now);
    AddRepairs(event.fields, update.statistics);
    AddRequests(event.fields, update.statistics);
    AddDownloadFailures(event.fields, update.statistics);
    AddProbes(event.fields, event.failure, update.statistics, logger);
    event.failureIdentifier = IdentifyFailure(event.failure, update);
}

}  // namespace Tarn::Client::QelPatch
