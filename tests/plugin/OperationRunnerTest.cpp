/*
 * Runs game updates against a test server and checks when the watchdog gives up on them. A runner
 * is started on the fixture's target, the host's jobs are advanced by hand, and the completion
 * callback stores the result that the tests wait for. The last test needs none of this and checks
 * how a bundle address is derived from a manifest's.
 */
#include "plugin/operation/OperationRunner.h"

#include "plugin/operation/RunUpdater.h"
#include "tests/plugin/PatcherFixture.h"
#include "tests/support/LogRecorder.h"

namespace Tarn::Client::QelPatch {
namespace {

class OperationRunnerTest : public PatcherFixture {
protected:
    OperationRunner MakeRunner(std::chrono::nanoseconds stallLimit) {
        // The callback writes to the fixture, so a runner must not outlive it.
        const auto keep = [this](const CompletedOperation& operation) { completed = operation; };
        return {plugin, deployment, {}, {.onProgress = [] {}, .onComplete = keep}, stallLimit};
    }

    // Members are initialized in this order, so the plugin is loaded before the target is located
    // and published.
    PluginBase& plugin = LoadBarePlugin();
    const OperationTarget target = {.component = Component::Game,
                                    .directories = LocateInstall(install.Path(), std::nullopt),
                                    .manifestUrl = cdn.Publish({{"game.bin", "1"}}).manifestUrl};
    std::optional<CompletedOperation> completed;
};

TEST_F(OperationRunnerTest, TheWatchdogEndsOnlyAnOperationThatHasStoodStillTooLong) {
    using namespace std::chrono_literals;
    for (const std::chrono::nanoseconds stallLimit : {0s, 300s}) {
        OperationRunner runner = MakeRunner(stallLimit);
        completed.reset();
        // Old requests must go, or WaitForRequests(1) could be met before this round's request
        // arrives.
        server.ClearRequests();
        server.Enqueue({.stall = true});
        runner.Start(target, {});
        ASSERT_TRUE(server.WaitForRequests(1));
        host.jobs.Advance(2);
        // With a limit of 0 the reply stays stalled, so the watchdog is what has to end the
        // update.
        if (stallLimit > 0s) server.ReleaseStalled();
        ASSERT_TRUE(host.jobs.RunUntil([&] { return completed.has_value(); }));

        EXPECT_EQ(completed->timedOut, stallLimit == 0s);
        if (completed->timedOut) {
            EXPECT_FAILS(completed->result.outcome, FailureCode::Unspecified, "Game update timed out: ");
        } else {
            EXPECT_OK(completed->result.outcome);
        }
    }
}

// Error pages are no progress, so a CDN that only ever answers 503 is left in the end, with the reason in the log.
TEST_F(OperationRunnerTest, TheWatchdogEndsAnUpdateFromACdnThatAnswersOnly503) {
    using namespace std::chrono_literals;
    OperationRunner runner = MakeRunner(2s);
    // Requests outside "/bundles/" get the default reply. The 20,000 bytes of an error page must
    // not count as progress, or the watchdog would keep waiting.
    server.SetScript([](const ServedRequest& request) {
        return request.target.starts_with("/bundles/") ? Reply{.status = 503, .body = std::string(20'000, 'x')}
                                                       : Reply();
    });
    Testing::LogRecorder log;
    runner.Start(target, log.GetLogger());
    ASSERT_TRUE(Eventually([&] {
        host.jobs.Advance(1);
        host.jobs.RunDueJobs();
        return completed.has_value();
    }));
    EXPECT_TRUE(completed->timedOut);
    EXPECT_FAILS(completed->result.outcome, FailureCode::Unspecified, "Game update timed out: ");
    const auto failures = log.Events("downloader.range_request_failed");
    ASSERT_FALSE(failures.empty());
    EXPECT_THAT(failures.back().text, testing::HasSubstr("HTTP request failed with response code 503"));
}

TEST(UpdateTargetTest, BundlesComeFromThePlainHost) {
    const Deployment deployment = {.cdnHost = "cdn.test", .secureCdnHost = "secure.test"};
    // The last two parts of the path are dropped: "/a/b/1.manifest" becomes "/a/bundles", on the
    // plain host.
    const UpdateTarget target = MakeUpdateTarget({.manifestUrl = "https://secure.test/a/b/1.manifest"}, deployment);
    EXPECT_EQ(target.manifestUrl, "https://secure.test/a/b/1.manifest");
    EXPECT_EQ(target.bundleUrl, "https://cdn.test/a/bundles");
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
