/*
 * Turns hand-made download statistics and failures into telemetry events, failure codes and a
 * beacon URL, and compares the exact text that comes out. The fixture's tests fill the shared
 * statistics, send them through the plug-in of the telemetry fixture and read back what was sent.
 * The tests without the fixture call the conversion functions directly, as these need no host.
 * GoogleTest builds the fixture anew for each test, so the statistics start out empty.
 */
#include "plugin/telemetry/CdnBeacon.h"
#include "plugin/telemetry/CdnReport.h"
#include "plugin/telemetry/DownloadReports.h"
#include "tests/plugin/TelemetryFixture.h"

namespace Tarn::Testing {
namespace {

using namespace Client::QelPatch;

class CdnReportsTest : public TelemetryTest {
protected:
    // The three job values come back in each event as uuid, product_name and parent, which
    // OfTheJob adds to the expected fields. The two must change together.
    void Send() { SendCdnStatistics(plugin.GetTelemetrySender(), statistics, {"job", "sln", "repair"}); }

    static TextMap OfTheJob(TextMap fields) {
        fields.insert({{"patcher", "chunking"}, {"product_name", "sln"}, {"parent", "repair"}, {"uuid", "job"}});
        return fields;
    }

    DownloadStatistics statistics;
    const BeaconSettings beacon = {"https://beacon.test", "1234567890", "acct01", {{"wz", "lat", "thr"}}};
};

TEST_F(CdnReportsTest, EachServerGetsAnEvent) {
    // Server a has a value in each place, so that a mix-up of fields would show. Server b leaves
    // its duration, file sizes and failures at their defaults.
    statistics.servers["a"] = {{"wz", "192.0.2.1", 3'000'000, 1.9999, 0.0421, 5}, 2, 1, 10, 20, {{28, 2}}, {{503, 1}}};
    statistics.servers["b"] = {{.server = "2001:db8::1", .bytes = 1'000'000}};
    Send();
    // Times are cut to whole milliseconds, not rounded: 1.9999 s gives 1999 and 0.0421 s gives 42.
    // The speed still uses the exact time: 3,000,000 bytes are 24 Mbit, and 24 / 1.9999 is
    // 12.0006. The failures add up over both kinds, 2 of curl and 1 of HTTP making 3. Server b has
    // no duration to divide by, and its 8 Mbit are expected as 800 Mbit/s, as if they had taken
    // 0.01 s.
    EXPECT_THAT(
        Sent("silo__patcher_cdn"),
        ElementsAre(
            OfTheJob({{"operation_type", "cdn"},
                      {"name", "wz"},
                      {"server_ip", "192.0.2.1"},
                      {"last_host_ip", "192.0.2.1"},
                      {"ip_version", "4"},
                      {"bytes_downloaded", "3000000"},
                      {"downloaded_duration.milliseconds", "1999"},
                      {"latency.milliseconds", "42"},
                      {"file_count", "2"},
                      {"file_size.minimum", "10"},
                      {"file_size.maximum", "20"},
                      {"stall_count", "1"},
                      {"download_speed.mbps", "12.000600"},
                      {"failures.curl.28", "2"},
                      {"failures.http.503", "1"},
                      {"failures", "3"},
                      {"retries", "3"}}),
            HasFields({{"ip_version", "6"}, {"file_size.minimum", "0"}, {"download_speed.mbps", "800.000000"}})));
    // The statistics list no single failures, so nothing goes out under the default event name.
    EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(CdnReportsTest, EqualFailuresShareAnEventThatDescribesTheFirst) {
    // The server, the error code and the stall tell failures apart, while the message does not:
    // "again" joins "first" for a count of 2. The stalled one stays by itself in spite of its
    // equal code 7, and is reported with code 28.
    statistics.downloadFailures = {{.message = "first", .server = "a", .errorCode = 7},
                                   {.message = "stalled", .server = "a", .errorCode = 7, .stalled = true},
                                   {.message = "again", .server = "a", .errorCode = 7},
                                   {.message = "elsewhere", .server = "b", .errorCode = 7}};
    // Failed lookups of one host are merged even when their codes differ, and the event keeps the
    // message and the code -2 of the first.
    statistics.nameResolutionFailures = {{"first", -2, "cdn.test"}, {"again", -3, "cdn.test"}};
    Send();
    const auto request = [](const char* message, const char* curlCode, const char* count) {
        return HasFields(OfTheJob({{"operation_type", "request"},
                                   {"failure_description", message},
                                   {"curl_code", curlCode},
                                   {"count", count}}));
    };
    // ElementsAre also fixes the order: the requests as they first occurred, then the name
    // resolution.
    EXPECT_THAT(Sent(),
                ElementsAre(request("first", "7", "2"), request("stalled", "28", "1"), request("elsewhere", "7", "1"),
                            OfTheJob({{"operation_type", "dns"},
                                      {"success", "failure"},
                                      {"url", "cdn.test"},
                                      {"failure_description", "first"},
                                      {"error_code", "-2"},
                                      {"count", "2"}})));
}

// A field of the wrong type must not spoil the report: the text given for the size falls back to
// 0, and the other fields come through. The address ::1 yields the IP version 6, and the duration
// 1.9999 becomes 1999.
TEST(DownloadReports, CarryTheDownloadersFieldsButNoMistypedOne) {
    Failure failure("Refused");
    failure.AddFields({{"remoteId", "id"}, {"server", "::1"}, {"cdn", "wz"}, {"url", "u"}, {"cache", "MISS"}});
    failure.AddFields({{"size", "mistyped"}, {"downloadedBytes", 2u}, {"ranges", 3u}, {"duration", 1.9999}});
    failure.AddFields({{"errorCode", 60}, {"responseCode", 403}, {"stalled", false}});
    failure.AddFields({{"certCount", 4u}, {"certSubject", "s"}, {"certIssuer", "i"}, {"certSerial", "01"}});
    const TextMap expected = {
        {"success", "failure"},
        {"cdn", "wz"},
        {"last_host_ip", "::1"},
        {"ip_version", "6"},
        {"request_id", "id"},
        {"cache", "MISS"},
        {"url", "u"},
        {"range_count", "3"},
        {"size", "0"},
        {"bytes_downloaded_total", "2"},
        {"download_duration_secs", "1999"},
        {"curl_code", "60"},
        {"http_code", "403"},
        {"failure_description", "Refused"},
        {"stalled", "false"},
        {"cert_count", "4"},
        {"cert_subject", "s"},
        {"cert_issuer", "i"},
        {"cert_serial", "01"},
    };
    EXPECT_EQ(BuildDownloadEventFields(BuildDownloadReport(failure)), expected);
}

TEST(DownloadReports, ClassifyByTheStatusOnlyWithoutATransferError) {
    using enum FailureCode;
    // A stall decides first, so 403 with a stall is a connection failure and not one of
    // authorization. Next comes the transfer error: 22 with status 404 stays unspecified, though
    // 404 by itself is a server error. The status counts only when the error is 0, and even then
    // 429 has no class of its own.
    const std::tuple<int32_t, int32_t, bool, FailureCode> cases[] = {{0, 200, false, Unspecified},
                                                                     {0, 429, false, Unspecified},
                                                                     {0, 404, false, DownloaderServerError},
                                                                     {0, 503, false, DownloaderServerError},
                                                                     {0, 403, false, DownloaderAuthorization},
                                                                     {6, 0, false, AddressResolution},
                                                                     {28, 0, false, DownloaderConnection},
                                                                     {18, 206, false, DownloaderServerError},
                                                                     {22, 404, false, Unspecified},
                                                                     {0, 403, true, DownloaderConnection}};
    for (const auto& [error, status, stalled, code] : cases) {
        EXPECT_EQ(ClassifyTransferFailure(error, status, stalled), code) << error << " " << status;
    }
}

// The name of a CDN must match the job's exactly: "WZ" gives no sample for "wz", and without
// samples there is no URL.
TEST_F(CdnReportsTest, TheBeaconSamplesTheConnectionsOfMeasuredCdns) {
    statistics.connections[1] = {"WZ", "", 100'000, 1.0, 0.5};
    EXPECT_EQ(BuildBeaconUrl(beacon, statistics, 0), std::nullopt);

    // Latencies are in milliseconds, 42 and 7, and connection 4 has none to give. Throughput is in
    // kbit/s: 100,000 bytes are 800 kbit, which makes 800 in 1 s and 400 in 2 s. Connection 3,
    // with just 0.1 s, adds its latency but no throughput.
    statistics.connections[2] = {"wz", "", 100'000, 1.0, 0.0421};
    statistics.connections[3] = {"wz", "", 100'000, 0.1, 0.007};
    statistics.connections[4] = {"wz", "", 100'000, 2.0, 0};
    // The random number is written in base 36 with capital letters: 35 is Z, and 36 carries over
    // to 10. The largest 32-bit value checks that nothing is cut off.
    for (const auto& [random, id] : {std::pair(0u, "0"), {35, "Z"}, {36, "10"}, {0xFFFFFFFF, "1Z141Z3"}}) {
        EXPECT_EQ(
            BuildBeaconUrl(beacon, statistics, random),
            "https://beacon.test?v=1234567890&a=acct01&x=" + std::string(id) + "&r=lat:x|200|42|7,thr:x|200|800|400");
    }
}

// Without a URL in the settings no request reaches the host, even though there is a sample to
// report. With one, the connection has a latency but no bytes or time, so the throughput job is
// left out of the URL altogether.
TEST_F(CdnReportsTest, TheBeaconGoesThroughTheHostOnlyWhenItHasAnAddress) {
    statistics.connections[1] = {.cdn = "wz", .ttfbMean = 0.5};
    SendCdnMeasurementBeacon(plugin, {.jobs = beacon.jobs}, statistics);
    EXPECT_THAT(host.web.requests.All(), IsEmpty());

    SendCdnMeasurementBeacon(plugin, beacon, statistics);
    host.web.CompleteAll();
    EXPECT_THAT(host.web.requests.All(),
                ElementsAre(testing::Field(&ExternalWebRequestParams::url, testing::EndsWith("&r=lat:x|200|500"))));
}

}  // namespace
}  // namespace Tarn::Testing
