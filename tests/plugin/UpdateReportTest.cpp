#include "plugin/telemetry/UpdateReport.h"

#include "core/Process.h"
#include "tests/plugin/HasFields.h"

namespace Tarn::Testing {
namespace {

using namespace Client::QelPatch;
using testing::Contains;
using testing::Key;
using testing::Not;

class UpdateReportTest : public testing::Test {
protected:
    static SteadyTime At(int seconds) { return SteadyTime(std::chrono::seconds(1000 + seconds)); }

    OperationEvent Report(Failure failure = {}, bool timedOut = false) const {
        OperationEvent event{.failure = std::move(failure)};
        AddUpdateReport(event, {"job", "en_US", reason, progress, statistics, timedOut}, {}, At(20));
        return event;
    }

    std::string reason;
    OperationProgress progress{At(0)};
    DownloadStatistics statistics;
};

TEST_F(UpdateReportTest, DescribesTheWholeRun) {
    reason = "Corrupted";
    progress.Sample({.stage = ProgressStage::FileDownload, .file = {{100, 101}}}, At(1));
    progress.Sample({.stage = ProgressStage::Rebuild, .rebuild = {{200, 201}}}, At(3));
    progress.Sample({.stage = ProgressStage::Update, .update = {{1, 2}, {10, 20}, {{300, 301}}}, .progress = 12.5},
                    At(7));
    statistics = {
        .firstRangeRequestStart = At(8),
        .lastRangeRequestEnd = At(17),
        .partialRepairReason = "Size differs",
        .fullRepairReason = "Bad chunk",
        .fullRepairCode = FailureCode::CorruptData,
        .requests = 31,
        .chunkRequests = 9,
        .failedRequestStreak = 32,
        .rangeRequestsIgnored = 33,
        .rangeRequestsIgnoredRetried = 34,
        .dnsFallbacks = 35,
        .dohFallbacks = 36,
        .chunkRetriedBytes = 500,
        .rangeRequestsIgnoredBytes = 37,
        .outstandingBytes = 38,
        .queuedCompressedBytes = 39,
        .queuedUncompressedBytes = 40,
        .downloadingBytes = 41,
        .downloadingChunks = 42,
        .servers = {{"192.0.2.1", {{"wz", "192.0.2.1"}}}},
        .rangeRequestBytes = {{1, {6'000'000'000, 5000}}, {2, {1, 0}}},
        .nameResolutionFailures = {{}},
        .downloadFailures = {{.downloadedBytes = 1000, .errorCode = 28, .stalled = true},
                             {.downloadedBytes = 7, .errorCode = 28, .responseCode = 206},
                             {.responseCode = 503}},
    };
    const TextMap expected = {
        {"uuid", "job"},
        {"reason", "Corrupted"},
        {"locale", "en_US"},
        {"total_duration_secs", "20.000000"},
        {"total_download_bytes", "6000005101"},
        {"download_duration_secs", "9.000000"},
        {"bytes_downloaded_total", "6000005001"},
        {"bytes_downloaded_current", "300"},
        {"bytes_to_download", "301"},
        {"bytes_rw_current", "11"},
        {"bytes_to_rw", "22"},
        {"bytes_repaired_current", "200"},
        {"bytes_to_repair", "201"},
        {"manifest_bytes_downloaded_current", "100"},
        {"manifest_bytes_to_download", "101"},
        {"progress", "12.500000"},
        {"progress_idle_secs", "13.000000"},
        {"manifest_duration_secs", "2.000000"},
        {"update_duration_secs", "13.000000"},
        {"repair_duration_secs", "4.000000"},
        {"partial_repair_reason", "Size differs"},
        {"partial_repair_code", "Unspecified"},
        {"full_repair_reason", "Bad chunk"},
        {"full_repair_code", "CorruptData"},
        {"failures_curl_28", "2"},
        {"failures_http_206", "1"},
        {"failures_http_503", "1"},
        {"dns_failures", "1"},
        {"dns_fallbacks", "35"},
        {"doh_fallbacks", "36"},
        {"download_failure_bytes_total", "1507"},
        {"stalled_bytes_total", "1000"},
        {"stalled_requests", "1"},
        {"chunk_retried_bytes_total", "500"},
        {"requests", "31"},
        {"failed_requests", "3"},
        {"failed_request_streak", "32"},
        {"range_requests_ignored", "33"},
        {"range_requests_ignored_retried", "34"},
        {"range_requests_ignored_bytes", "37"},
        {"outstanding_bytes", "38"},
        {"queued_compressed_bytes", "39"},
        {"queued_uncompressed_bytes", "40"},
        {"downloading_bytes", "41"},
        {"downloading_chunks", "42"},
        {"requests_queued", "7"},
        {"cdn", "wz"},
        {"last_host_ip", "192.0.2.1"},
        {"phase", "update"},
    };
    TextMap fields = Report().fields;
    for (const char* key : {"internet_connectivity", "internet_proxied", "userElevation"}) {
        EXPECT_EQ(fields.erase(key), 1u) << key;  // their values are the machine's
    }
    EXPECT_EQ(fields, expected);
}

TEST_F(UpdateReportTest, LeavesOutWhatDidNotHappen) {
    const TextMap fields = Report().fields;
    EXPECT_THAT(fields, HasFields({{"reason", "Out of date"}, {"download_duration_secs", "0.000000"}}));
    for (const char* key : {"progress_idle_secs", "manifest_duration_secs", "phase", "partial_repair_code",
                            "full_repair_code", "internet_connectivity", "cdn", "current_pid", "broken_permissions"}) {
        EXPECT_THAT(fields, Not(Contains(Key(key))));
    }
}

TEST_F(UpdateReportTest, CopesWithRequestsThatAreStillOpenOrUncounted) {
    statistics.firstRangeRequestStart = At(15);
    statistics.chunkRequests = 1;
    statistics.rangeRequestBytes = {{1, {}}, {2, {}}};
    EXPECT_THAT(Report().fields, HasFields({{"download_duration_secs", "5.000000"}, {"requests_queued", "0"}}));
}

TEST_F(UpdateReportTest, PutsAFailureWithoutACodeDownToTheNetworkBeforeTheTimeOut) {
    const Failure vague("Failed");
    EXPECT_EQ(Report(vague).failureIdentifier, "Unspecified");
    EXPECT_EQ(Report(vague, true).failureIdentifier, "TimedOut");
    statistics.nameResolutionFailures = {{}};
    statistics.downloadFailures = {{.responseCode = 503}, {.responseCode = 429}};
    EXPECT_EQ(Report(vague, true).failureIdentifier, "AddressResolution");
    statistics.downloadFailures.push_back({.errorCode = 28});
    EXPECT_EQ(Report(vague, true).failureIdentifier, "DownloaderConnection");
    EXPECT_EQ(Report(Failure(FailureCode::NoDiskSpace, "Full"), true).failureIdentifier, "NoDiskSpace");
}

TEST_F(UpdateReportTest, TellsTheArgumentsOfALockHolderOnlyWhenItIsOurs) {
    for (const auto& [process, ours] : {std::pair("Qelric.exe", true), {"QelricClient.exe", true}, {"av.exe", false}}) {
        Failure locked(FailureCode::FileLocked, "Locked");
        locked.AddFields({{"process", process}, {"pid", CurrentProcessId()}, {"started", 2.5}});
        const TextMap fields = Report(locked).fields;
        EXPECT_THAT(fields, HasFields({{"process_start_secs", "2.500000"},
                                       {"current_pid", std::to_string(CurrentProcessId())}}));
        EXPECT_THAT(fields, Contains(Key("parent_pid")));
        EXPECT_EQ(fields.contains("process_args"), ours) << process;
    }
}

}  // namespace
}  // namespace Tarn::Testing
