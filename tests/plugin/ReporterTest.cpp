// What reaches the host's telemetry from the whole plug-in.
#include <filesystem>
#include <functional>

#include "core/Process.h"
#include "tests/plugin/HasFields.h"
#include "tests/plugin/IdleProcess.h"
#include "tests/plugin/PatcherFixture.h"

namespace Tarn::Client::QelPatch {
namespace {

using std::to_string;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

bool IsForBundle(const ServedRequest& request) { return request.target.starts_with("/bundles/"); }

// Adds views of the telemetry by operation_type and of the server's bundle requests, so that a
// report can be compared with what was really served.
class ReporterTest : public PatcherFixture {
protected:
    std::vector<TextMap> Reports(const std::string& type) const { return TelemetryWith("operation_type", type); }

    std::vector<ServedRequest> BundleRequests() const {
        std::vector<ServedRequest> requests = server.Requests();
        std::erase_if(requests, std::not_fn(IsForBundle));
        return requests;
    }

    // Answers as a CDN that the beacon can measure.
    void ServeAsWz(bool corruptBundles = false) {
        // Captures by value, as the server keeps the script after this returns. Only bundles are
        // corrupted, so the release record and the manifest still arrive whole and the update gets
        // as far as its chunks.
        server.SetScript([=](const ServedRequest& request) {
            return Reply{.headers = {{"x-wz-request-id", "id-1"}}, .corrupt = corruptBundles && IsForBundle(request)};
        });
    }

    const FileTree files = {{"data.bin", RandomBytes(30'000, 1)}};
};

TEST_F(ReporterTest, ASuccessfulUpdateReportsWhatTheServerSent) {
    // Set before Start, which builds the plug-in from deployment.
    deployment.beacon = {"https://beacon.test", "1234567890", "acct01", {{"wz", "lat", "thr"}}};
    SetInstallSetting("patcher/game_patcher_migrated_time", R"("2019-08-16T07:05:09Z")");
    ServeAsWz();
    const TestRelease release = cdn.Publish(files);
    Start();
    // Drops the requests of the check, so that those counted below are the update's alone.
    server.ClearRequests();
    Patch();

    uint64_t bundleBytes = 0;
    // Takes the sizes from the server's side, independently of the plug-in's own counting.
    for (const ServedRequest& request : BundleRequests()) bundleBytes += request.bodyBytesSent;
    const size_t requests = BundleRequests().size() + 1;  // and one for the manifest
    const uint64_t manifestBytes = ReadTestFile(release.manifestPath).size();

    // With nothing installed, old_release is all zeros and initial_install is true. The manifest
    // is part of requests and total_download_bytes but not of bytes_downloaded_total, and
    // bytes_rw_current is the 30000 bytes of data.bin. This is an ASSERT because the next check
    // reads element 0, which must exist.
    ASSERT_THAT(Reports("update"), ElementsAre(HasFields({
                                       {"patcher", "chunking"},
                                       {"product_name", "qel_game_client_sln"},
                                       {"patchline", "live"},
                                       {"success", "success"},
                                       {"locale", "en_US"},
                                       {"reason", "Out of date"},
                                       {"old_release", "0000000000000000"},
                                       {"new_release", FormatId(release.id)},
                                       {"out_of_date", "true"},
                                       {"inconsistent", "false"},
                                       {"initial_install", "true"},
                                       {"migrated_time", "2019-08-16T07:05:09Z"},
                                       {"phase", "update"},
                                       {"progress", "100.000000"},
                                       {"requests", to_string(requests)},
                                       {"failed_requests", "0"},
                                       {"bytes_downloaded_total", to_string(bundleBytes)},
                                       {"bytes_downloaded_current", to_string(bundleBytes)},
                                       {"manifest_bytes_downloaded_current", to_string(manifestBytes)},
                                       {"total_download_bytes", to_string(manifestBytes + bundleBytes)},
                                       {"bytes_rw_current", "30000"},
                                       {"requests_queued", "0"},
                                       {"downloading_bytes", "0"},
                                       {"downloading_chunks", "0"},
                                       {"cdn", "wz"},
                                   })));
    // Shares the uuid of the update it belongs to. Its figures take in the manifest as well as the
    // bundles, since one server sent both.
    EXPECT_THAT(Reports("cdn"), ElementsAre(HasFields({{"uuid", Reports("update")[0].at("uuid")},
                                                       {"parent", "update"},
                                                       {"server_ip", "127.0.0.1"},
                                                       {"file_count", to_string(requests)},
                                                       {"bytes_downloaded", to_string(manifestBytes + bundleBytes)},
                                                       {"failures", "0"}})));
    ASSERT_THAT(host.web.requests.All(), SizeIs(1));
    EXPECT_THAT(host.web.requests.All()[0].url, HasSubstr("&r=lat:x|200|"));
    // An event with a field of the wrong type would be logged this way and be missing from the
    // totals above.
    EXPECT_FALSE(Logged("Failed to deserialize"));
}

TEST_F(ReporterTest, AFailedUpdateReportsWhatTheServerRefusedAndSpoilt) {
    ServeAsWz(/*corruptBundles=*/true);
    cdn.Publish({{"one-chunk.bin", RandomBytes(50, 1)}});  // so that no request is in flight when the update gives up
    Start();
    server.ClearRequests();
    // The first queued reply is a plain one for the manifest, so that the 503 meets the first
    // bundle request. After both, the script answers again with corrupt bundles.
    server.Enqueue({});
    server.Enqueue({.status = 503, .headers = {{"x-wz-request-id", "id-0"}}});
    Patch();

    const std::vector<ServedRequest> served = BundleRequests();
    ASSERT_EQ(served.size(), 5u);  // the refusal, the chunk and its three retries
    const uint64_t chunkBytes = served.back().bodyBytesSent;
    // Corrupt chunks arrive as completed requests, so only the 503 counts as failed and the streak
    // is back at 0. The chunk is sent four times, once and then for three retries, which makes 4 *
    // chunkBytes in all and 3 * chunkBytes retried. No copy of it is intact, so nothing is
    // written.
    ASSERT_THAT(Reports("update"), ElementsAre(HasFields({{"success", "failure"},
                                                          {"failure_identifier", "DownloadedCorruptData"},
                                                          {"failed_requests", "1"},
                                                          {"failures_http_503", "1"},
                                                          {"failed_request_streak", "0"},
                                                          {"bytes_downloaded_total", to_string(4 * chunkBytes)},
                                                          {"chunk_retried_bytes_total", to_string(3 * chunkBytes)},
                                                          {"bytes_rw_current", "0"}})));
    // The refused request is reported by itself, with its URL and the request id of the 503 queued
    // above.
    EXPECT_THAT(Reports("request"), ElementsAre(HasFields({{"uuid", Reports("update")[0].at("uuid")},
                                                           {"url", server.Url(served[0].target)},
                                                           {"http_code", "503"},
                                                           {"request_id", "id-0"},
                                                           {"count", "1"}})));
    // The five are the bundle requests; the manifest, whose plain reply had no x-wz-request-id, is
    // not among them.
    EXPECT_THAT(Reports("cdn"), ElementsAre(HasFields({{"failures.http.503", "1"}, {"file_count", "5"}})));
    EXPECT_THAT(host.web.requests.All(), IsEmpty());  // there are no beacon settings
}

TEST_F(ReporterTest, AStopIsTheUsersUntilOneIsForARestart) {
    cdn.Publish(files);
    Start();
    for (const std::string restart : {"false", "true"}) {
        // Holds the update in the middle of its download, or it could finish before the stop
        // arrives. Each pass clears the recorded requests, so the second waits for a bundle of its
        // own update.
        PostAndStall("start-patching-request");
        // The stop has to take effect while the reply is still held back, as nothing here calls
        // EndStall.
        Post("stop-patching-request?restart=" + restart);
        Settle();
    }
    // The reports come in the order of the loop, and user_cancellation is the reverse of restart.
    EXPECT_THAT(Reports("update"), ElementsAre(HasFields({{"success", "canceled"}, {"user_cancellation", "true"}}),
                                               HasFields({{"success", "canceled"}, {"user_cancellation", "false"}})));
}

TEST_F(ReporterTest, ARepairCarriesWhatTheGameWroteInItsMarker) {
    const TestRelease release = cdn.Publish(files);
    Start();
    Patch();
    // Written after Patch, so that the repair is what finds it. The offset is reported as text and
    // the empty details object as an empty string.
    WriteTestFile(install / "SOFT_REPAIR", R"({"file": "data.bin", "offset": 12, "details": {}})");
    Post("partial-repair-request");
    Settle();
    EXPECT_THAT(Reports("repair"), ElementsAre(HasFields({{"success", "success"},
                                                          {"reason", "Corrupted"},
                                                          {"old_release", FormatId(release.id)},
                                                          {"initial_install", "false"},
                                                          {"corruption_file", "data.bin"},
                                                          {"corruption_offset", "12"},
                                                          {"corruption_details", ""}})));
}

TEST_F(ReporterTest, DamageIsReportedAndBecomesTheReasonOfTheUpdate) {
    cdn.Publish(files);
    Start();
    Patch();
    EXPECT_THAT(Reports("verification"), IsEmpty());

    // The path is relative to the install, which the fixture made the working directory. The Start
    // that follows restarts the plug-in, which then verifies the install and finds the file gone.
    std::filesystem::remove("Game/data.bin");
    Start();
    Patch();
    ASSERT_THAT(Reports("verification"), ElementsAre(HasFields({{"product_name", "qel_game_client_sln"},
                                                                {"failure_identifier", "Unspecified"},
                                                                {"missingFiles", "1"}})));
    // The release is unchanged, so the update is due to the damage alone and takes the
    // verification's description as its reason. The last report is meant, as the first is of the
    // update that installed the game.
    EXPECT_THAT(Reports("update").back(), HasFields({{"reason", Reports("verification")[0].at("failure_description")},
                                                     {"inconsistent", "true"},
                                                     {"out_of_date", "false"}}));
}

TEST_F(ReporterTest, EveryFailedCheckIsReportedButOnlyTheFirstThatSucceeds) {
    // Nothing is published, so the check's request gets a 404.
    Start();
    EXPECT_THAT(
        Reports("check").back(),
        HasFields({{"failure_identifier", "DownloaderServerError"}, {"http_code", "404"}, {"initial_check", "true"}}));
    host.services.telemetry.Take();

    const std::string record = cdn.Directory() + "/live.json";
    WriteTestFile(record, R"({"version": -3, "toggles": {"on": 100, "off": 0}, "client_patch_url": "",
                              "game_patch_url": "", "timestamp": "noon"})");
    // Of two good checks in a row just the first is reported. It still has initial_check true,
    // because the checks before it failed.
    Check();
    Check();
    WriteTestFile(record, "<html>");
    Check();
    // Compared as a whole map and not through HasFields, so a field too many fails the test as
    // well.
    const TextMap success = {
        {"patcher", "chunking"},   {"operation_type", "check"},       {"patchline", "live"}, {"success", "success"},
        {"initial_check", "true"}, {"url", server.Url("/live.json")}, {"version", "-3"},     {"published_at", "noon"},
        {"cdn", "unknown"},        {"last_host_ip", "127.0.0.1"}};
    // The toggles in the failed check's report come from the last good record, where 100 gives
    // true and 0 gives false.
    EXPECT_THAT(Reports("check"), ElementsAre(success, HasFields({{"failure_identifier", "DownloadedCorruptData"},
                                                                  {"parse_error", "true"},
                                                                  {"body", "<html>"},
                                                                  {"initial_check", "false"},
                                                                  {"toggle_on", "true"},
                                                                  {"toggle_off", "false"}})));
}

TEST_F(ReporterTest, AGameThatIsEndedBeforeItsUpdateIsReported) {
    cdn.Publish(files);
    Start();
    const IdleProcess game(install / "Game/Qelric.exe"), crashHandler(install / "Game/QelricCrashHandler.exe");
    Patch();
    // The parent and the current PID are both the test's own: it started the processes, and the
    // plug-in runs inside it.
    const auto killed = [](const char* executable, const IdleProcess& process) {
        return HasFields({{"success", "success"},
                          {"product_name", "qel_game_client_sln"},
                          {"executable", executable},
                          {"pid", to_string(process.Pid())},
                          {"current_pid", to_string(CurrentProcessId())},
                          {"parent_pid", to_string(CurrentProcessId())}});
    };
    EXPECT_THAT(Reports("kill_process"),
                ElementsAre(killed("Qelric.exe", game), killed("QelricCrashHandler.exe", crashHandler)));
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
