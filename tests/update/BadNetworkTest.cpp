// An update whose bundles come from a server that misbehaves: once, for good, and until the player stops it.
#include <future>

#include "core/CheckedFormat.h"

#include "tests/support/LighttpdServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

using enum FailureCode;

struct Misbehaviour {
    const char* name;
    Reply reply;
    std::vector<FailureCode>
        whenLasting;  // the run fails with one of these; none when the update succeeds all the same
};

void PrintTo(const Misbehaviour& misbehaviour, std::ostream* out) { *out << misbehaviour.name; }

// The bundle holds three files, of which the install lacks the outer two: one request with two ranges.
class BadNetworkTest : public testing::TestWithParam<Misbehaviour> {
protected:
    BadNetworkTest() {
        WriteTree(install.target.installPath, {{"b", files.at("b")}});
        install.target.bundleUrl = server.Url("/bundles");
        downloader.maxRetries = 1;
        downloader.maxRangeNotHonoredRetries = 1;
        downloader.retryBaseDelaySeconds = 0;
        downloader.maxFileDownloadBytes = 100'000;
        // Only where it is needed, as a busy machine may hold up any answer for a second.
        downloader.stallTimeoutSeconds = GetParam().reply.stall || GetParam().reply.stallAfter ? 1 : 0;
    }

    void MisbehaveForGood() {
        server.SetScript([reply = GetParam().reply](const ServedRequest&) { return reply; });
    }

    void ExpectToFinish() {
        downloader.maxRetries = -1;
        EXPECT_OK(install.Run(release));
        EXPECT_TRUE(install.Holds(files));
    }

    const FileTree files = {{"a", RandomBytes(1500, 1)}, {"b", RandomBytes(1500, 2)}, {"c", RandomBytes(1500, 3)}};
    TestCdn cdn;
    const TestRelease release = cdn.Publish(files);
    ScriptedServer server{cdn.Directory()};
    TestInstall install;
    DownloaderOptions& downloader = install.options.downloader;
};

TEST_P(BadNetworkTest, OneBadAnswerIsOvercome) {
    server.Enqueue(GetParam().reply);
    ExpectToFinish();
    EXPECT_THAT(server.Requests().at(0).Header("range"), testing::Optional(testing::HasSubstr(",")));
}

TEST_P(BadNetworkTest, LastingOnesEndTheRunWithTheirCode) {
    MisbehaveForGood();
    if (!GetParam().whenLasting.empty()) {
        const Maybe<void> result = install.Run(release);
        ASSERT_FALSE(result.Ok());
        EXPECT_THAT(result.GetFailure().GetCode(), testing::AnyOfArray(GetParam().whenLasting));
        server.SetScript(nullptr);
    }
    ExpectToFinish();
}

TEST_P(BadNetworkTest, AStopEndsTheRun) {
    // Nothing else would: there is no limit to the retries, the silence or the length of a body.
    downloader.maxRetries = downloader.maxRangeNotHonoredRetries = install.options.chunkDownloader.maxRetries = 1 << 30;
    downloader.maxFileDownloadBytes = downloader.stallTimeoutSeconds = 0;
    downloader.retryBaseDelaySeconds = downloader.retryMaxDelaySeconds = 3600;
    MisbehaveForGood();
    CancellationToken token;
    install.token = &token;

    std::future<Maybe<void>> run = std::async(std::launch::async, [&] { return install.Run(release); });
    EXPECT_TRUE(server.WaitForRequests(1));
    token.Cancel();
    const Maybe<void> result = run.get();
    EXPECT_TRUE(result ? install.Holds(files) : FailedWith(result, Cancelled));
}

INSTANTIATE_TEST_SUITE_P(Server, BadNetworkTest,
                         testing::ValuesIn<std::vector<Misbehaviour>>({
                             // Each attempt brings more of the ranges, so the run gets there in the end.
                             {"ResetInMidBody", {.resetAfter = 500}},
                             {"Silence", {.stall = true}, {DownloaderConnection}},
                             {"StallInMidBody", {.stallAfter = 500}},
                             {"Status500", {.status = 500, .body = "Sorry"}, {DownloaderServerError}},
                             {"CorruptChunk", {.corruptAt = 100}, {DownloadedCorruptData}},
                             {"RangesIgnored", {.ranges = Ranges::Ignore}},
                             {"RangesMerged", {.ranges = Ranges::Merge}},
                             {"RangeMissing", {.ranges = Ranges::FirstOnly}},
                             {"EndlessAfterTheRanges", {.endless = true}},
                             {"EndlessWholeFile", {.ranges = Ranges::Ignore, .endless = true}},
                             {"EndlessErrorPage", {.status = 500, .endless = true}, {DownloaderServerError}},
                         }),
                         testing::PrintToStringParamName());

// lighttpd answers only the first ten ranges of a request, and says nothing of the others.
TEST(WebServerTest, AnUpdateThroughLighttpdFinishesInFewerRangesAtATime) {
    FileTree files;
    for (int i = 0; i < 100; ++i) files[CheckedFormat("%1.dat", 100 + i)] = RandomBytes(3000, i);
    TestCdn cdn;
    cdn.options.bundleSize = 4 * kMiB;  // one bundle, from which every other chunk is fetched
    const TestRelease release = cdn.Publish(files);
    const LighttpdServer lighttpd(cdn.Directory());
    TestInstall install;
    FileTree present;
    for (const auto& [path, bytes] : files) {
        if (present.size() * 2 < files.size() && path[2] % 2 == 1) present[path] = bytes;
    }
    WriteTree(install.target.installPath, present);
    install.target.bundleUrl = lighttpd.Url("/bundles");
    install.options.downloader.maxRetries = 20;

    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));
    // After the first answer the rest is asked for in as many ranges as lighttpd answers.
    std::vector<size_t> rangeCounts;
    for (const TestInstall::Request& request : install.Requests()) {
        if (!request.ranges.empty()) rangeCounts.push_back(request.ranges.size());
    }
    EXPECT_THAT(rangeCounts, testing::ElementsAre(50, 10, 10, 10, 10));
}

}  // namespace
}  // namespace Tarn::Testing
