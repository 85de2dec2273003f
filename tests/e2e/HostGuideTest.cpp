// What a host meets that docs/host.md tells it of, with the built library loaded through its export.

#include <filesystem>
#include <map>

#include "core/Clock.h"
#include "core/Files.h"
#include "data/Path.h"
#include "tests/e2e/LoadedPlugin.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/support/Assertions.h"
#include "tests/support/BindingValues.h"
#include "tests/support/TestData.h"
#include "tools/host/command/HostSetup.h"
#include "tools/host/command/PatchSession.h"

namespace Tarn::Testing {
namespace {

using namespace StandIn;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr uint64_t kFileSize = 400 * kKiB;
constexpr const char* kProduct = "/qel-patch/v1/products/qelric/";
constexpr const char* kTimerWarning = "qel-patch: Couldn't find timer named qel-patch.check-patch-timeout";

class HostGuideTest : public LoadedPluginTest {
protected:
    // Initialises it, verifies the installs and checks.
    Maybe<void> StartHost() {
        TARN_TRY(LoadHost());
        session.emplace(*host, log, [] { return kSuccess; });
        return session->Start();
    }

    BindingValue ProductState() { return host->Call(HostMethod::Get, std::string(kProduct) + "state").value; }
    std::string Action() { return std::string(ProductState().FindField("action").GetString()); }
    bool StateSays(const char* field) { return ProductState().FindField(field).GetBool(); }
    void Post(const std::string& request) {
        EXPECT_TRUE(host->Call(HostMethod::Post, kProduct + request).Ok()) << request;
    }
    void RunUntilIdle() {
        ASSERT_TRUE(host->jobs.RunUntil([&] { return Action() == "Idle"; }));
    }
    size_t Notifications() { return host->Call(HostMethod::Get, "/qel-patch/v1/notifications").value.Count(); }

    // The outcomes of the operations of that type that the plug-in has reported.
    std::vector<std::string> Outcomes(const std::string& operationType) const {
        std::vector<std::string> outcomes;
        for (const TelemetryEvent& event : host->services.telemetry.All()) {
            const auto type = event.fields.find("operation_type");
            if (event.name != "silo__patcher_operation" || type == event.fields.end() || type->second != operationType)
                continue;
            outcomes.push_back(event.fields.at("success"));
        }
        return outcomes;
    }

    bool ReachedLastFile() const { return IsFile(install / "Game/z.dat"); }
    bool Logged(const std::string& text) const {
        for (const std::string& message : host->LogMessages()) {
            if (message.find(text) != std::string::npos) return true;
        }
        return false;
    }

    FileTree game = {{"DATA/a.dat", RandomBytes(kFileSize, 1)}, {"z.dat", RandomBytes(kFileSize, 2)}};
};

// The completion of an update that the shutdown stopped was a job of the host's, which the host drops after the
// shutdown, so that the update was reported only where the host happened to run that job while the plug-in waited.
TEST_F(HostGuideTest, AnUpdateEndedByTheShutdownReportsItsOutcome) {
    const TestRelease release = cdn.Publish(game);
    cdn.HoldBackLastBundle(release);
    for (int round = 0; round < 5; ++round) {
        ASSERT_OK(StartHost());
        Post("start-patching-request");
        ASSERT_EQ(Action(), "Patching") << round;
        host->Shutdown();
        EXPECT_EQ(Outcomes("update"), std::vector<std::string>{"canceled"}) << round;
    }
}

// The watchdog's timer is stopped at an operation's end, and its firing that was due a second later finds it gone.
TEST_F(HostGuideTest, TheTimerWarningComesOnlyWhereTheHostRunsTheJobsOfTheSecondAfterTheEnd) {
    cdn.Publish(game);
    ASSERT_OK(StartHost());
    ASSERT_OK(session->Update());
    ASSERT_TRUE(host->jobs.RunUntil([&] { return Logged(kTimerWarning); }, 5));

    game["z.dat"] = RandomBytes(kFileSize, 3);
    cdn.Publish(game);
    ASSERT_OK(StartHost());
    ASSERT_OK(session->Update());
    host->jobs.RunDueJobs();
    EXPECT_FALSE(Logged(kTimerWarning));
    host->Shutdown();
    EXPECT_FALSE(Logged(kTimerWarning));
}

// The manifest's share is added to bytesRequired as well as to bytesComplete once the manifest is in.
TEST_F(HostGuideTest, TheBarStepsBackFromTheManifestsShareWhenFetchingStarts) {
    cdn.Publish(game);
    ASSERT_OK(LoadHost());
    std::vector<std::pair<std::string, double>> shares;  // of the game's total, by primaryWork
    host->events.onResourceChange = [&](const ResourceChange& change) {
        if (change.uri != std::string(kProduct) + "state") return;
        for (const BindingValue& component : change.data.FindField("components").Elements()) {
            const BindingValue& progress = component.FindField("progress");
            if (progress.IsEmpty()) continue;
            const BindingValue& total = progress.FindField("total");
            const auto required = static_cast<double>(total.FindField("bytesRequired").GetUnsigned());
            if (required == 0) continue;
            shares.emplace_back(progress.FindField("primaryWork").GetString(),
                                static_cast<double>(total.FindField("bytesComplete").GetUnsigned()) / required);
        }
    };
    session.emplace(*host, log, [] { return kSuccess; });
    ASSERT_OK(session->Start());
    ASSERT_OK(session->Update());

    const auto first = [&](const std::string& work) {
        return std::find_if(shares.begin(), shares.end(), [&](const auto& share) { return share.first == work; });
    };
    const auto network = first("Network");
    ASSERT_NE(network, shares.end());
    ASSERT_NE(network, shares.begin());
    const auto manifestEnd = std::prev(network);
    ASSERT_EQ(manifestEnd->first, "Scanning");
    EXPECT_NEAR(manifestEnd->second, 0.0525, 0.0001);
    EXPECT_NEAR(network->second, 0.0525 / 1.0525, 0.0005);
    EXPECT_EQ(shares.back().second, 1.0);
}

// An update that succeeds is followed by a check, so its end is not yet where the state settles.
TEST_F(HostGuideTest, AnUpdateThatEndsIsFollowedByACheck) {
    cdn.Publish(game);
    ASSERT_OK(StartHost());
    std::vector<std::string> actions;  // as published, without repeats
    host->events.onResourceChange = [&](const ResourceChange& change) {
        if (change.uri != std::string(kProduct) + "state") return;
        const std::string action(change.data.FindField("action").GetString());
        if (actions.empty() || actions.back() != action) actions.push_back(action);
    };
    const size_t requestsBefore = cdn.RequestedPaths().size();
    ASSERT_OK(session->Update());
    RunUntilIdle();

    EXPECT_EQ(actions, (std::vector<std::string>{"Patching", "Idle", "CheckingForUpdates", "Idle"}));
    const std::vector<std::string> paths = cdn.RequestedPaths();
    EXPECT_EQ(std::count(paths.begin() + static_cast<ptrdiff_t>(requestsBefore), paths.end(), "/live.json"), 1);
    EXPECT_TRUE(StateSays("isUpToDate"));
}

// With the marker beside an intact install, the state offers no update: start-patching checks, and the repair is
// offered through isCorrupted.
TEST_F(HostGuideTest, ARepairMarkerBesideAnIntactInstallIsRepairedOnlyOnRequest) {
    cdn.Publish(game);
    ASSERT_OK(StartHost());
    ASSERT_OK(session->Update());
    WriteTestFile(install / "SOFT_REPAIR", "{}");

    ASSERT_OK(StartHost());
    EXPECT_TRUE(StateSays("isCorrupted"));
    EXPECT_TRUE(StateSays("isUpToDate"));
    EXPECT_FALSE(StateSays("isUpdateAvailable"));
    Post("start-patching-request");
    EXPECT_EQ(Action(), "CheckingForUpdates");
    RunUntilIdle();
    EXPECT_TRUE(StateSays("isCorrupted"));
    EXPECT_TRUE(IsFile(install / "SOFT_REPAIR"));

    Post("partial-repair-request");
    EXPECT_EQ(Action(), "Patching");
    RunUntilIdle();
    EXPECT_FALSE(StateSays("isCorrupted"));
    EXPECT_FALSE(IsFile(install / "SOFT_REPAIR"));
    EXPECT_EQ(Outcomes("repair"), std::vector<std::string>{"success"});
    EXPECT_TRUE(GameIs(game));
}

// A notification keeps isUpdateAvailable false, but neither start request waits for its dismissal, and a dismissal
// of an ID that is not there succeeds and changes nothing.
TEST_F(HostGuideTest, StartRequestsAreTakenWhileANotificationWaits) {
    const TestRelease release = cdn.Publish(game);
    cdn.HoldBackLastBundle(release);
    ASSERT_OK(StartHost());
    for (const char* request : {"start-patching-request", "partial-repair-request"}) {
        Post(request);
        ASSERT_EQ(Action(), "Patching") << request;
        Post("stop-patching-request?restart=false");
        RunUntilIdle();
        EXPECT_FALSE(StateSays("isUpdateAvailable")) << request;
    }
    EXPECT_EQ(Notifications(), 2u);
    const CallOutcome deleted = host->Call(HostMethod::Delete, "/qel-patch/v1/notifications/no-such-id");
    EXPECT_TRUE(deleted.Ok()) << deleted.error.value_or("");
    EXPECT_EQ(Notifications(), 2u);
}

// Per request, not per update: an update whose bundle comes in one request takes an eighth of the rate.
TEST_F(HostGuideTest, TheDownloadCapHoldsEachRequestToAnEighthOfIt) {
    game = {{"a.dat", RandomBytes(16 * kKiB, 1)}};  // one chunk
    cdn.Publish(game);
    constexpr uint32_t kMegabits = 1;  // 15,625 bytes a second for each request
    installSettings["patcher/max_download_speed_mbps"] = MakeUnsignedValue(kMegabits);
    ASSERT_OK(StartHost());
    cdn.TakeBundleBytes();
    const size_t requestsBefore = cdn.RequestedPaths().size();
    const SteadyTime start = SteadyNow();
    ASSERT_OK(session->Update());
    const double seconds = ToSeconds(SteadyNow() - start);
    EXPECT_TRUE(GameIs(game));

    size_t bundleRequests = 0;
    const std::vector<std::string> paths = cdn.RequestedPaths();
    for (size_t i = requestsBefore; i < paths.size(); ++i) bundleRequests += paths[i].starts_with("/bundles/");
    EXPECT_EQ(bundleRequests, 1u) << testing::PrintToString(paths);
    const double perRequest = kMegabits * 125'000.0 / 8;
    // The cap over the whole update would let it through in an eighth of that.
    EXPECT_GT(seconds, 0.8 * static_cast<double>(16 * kKiB) / perRequest);
}

// What a start leaves in the install settings, and which patcher it makes available, for each value of
// patcher/client_migrated that a host might store.
TEST_F(HostGuideTest, OnlyABoolMarksTheClientMigrated) {
    cdn.Publish(game);
    setup.client = true;
    struct Case {
        const char* name;
        std::optional<BindingValue> migrated;
        bool clientAvailable;
    };
    const Case cases[] = {
        {"absent", std::nullopt, false},
        {"true", MakeBoolValue(true), true},
        {"\"true\"", MakeStringValue("true"), false},
        {"\"1\"", MakeStringValue("1"), false},
        {"1", MakeUnsignedValue(1), false},
    };
    for (const Case& each : cases) {
        ASSERT_OK(LoadHost());
        host->services.installSettings.Set("patcher/client_migrated", BindingValue());
        if (each.migrated) host->services.installSettings.Set("patcher/client_migrated", *each.migrated);
        host->services.installSettings.Set("patcher/game_migrated", BindingValue());
        ASSERT_TRUE(host->Initialize());
        const BindingValue environment = host->Call(HostMethod::Get, "/qel-patch/v1/environment").value;
        EXPECT_EQ(environment.FindField("client_patcher_available").GetBool(), each.clientAvailable) << each.name;
        const auto stored = [&](const char* key) {
            return host->services.installSettings.Get(key).value_or(BindingValue()).GetBool();
        };
        // Written before the mark is read: whether the region's data and the install settings allow it.
        EXPECT_TRUE(stored("patcher/client_patcher_available")) << each.name;

        // The first verification after the start of checking finds no legacy install.
        Post("start-checking-request");
        ASSERT_TRUE(
            host->Call({.method = HostMethod::Put, .url = "/qel-patch/v1/ux", .body = R"({"visible": true})"}).Ok());
        ASSERT_TRUE(host->jobs.RunUntil([&] { return stored("patcher/game_migrated"); }, 30)) << each.name;
    }
}

// --disable-patching keeps both patchers from running, but the start reads the channel all the same.
TEST_F(HostGuideTest, DisablePatchingStillChecksTheChannel) {
    cdn.Publish(game);
    setup.switches = {"--disable-patching"};
    ASSERT_OK(LoadHost());
    ASSERT_TRUE(host->Initialize());
    ASSERT_TRUE(host->jobs.RunUntil([&] { return !Outcomes("check").empty(); }));
    EXPECT_EQ(Outcomes("check"), std::vector<std::string>{"success"});
    EXPECT_THAT(cdn.RequestedPaths(), Contains("/live.json"));
    EXPECT_TRUE(
        host->Call(HostMethod::Get, "/qel-patch/v1/status").value.FindField("connectedToPatchServer").GetBool());
    EXPECT_FALSE(host->Call(HostMethod::Get, std::string(kProduct) + "state").Ok());
}

// A yes-or-no query argument that the URL leaves out is false, and one named without a value is true.
TEST_F(HostGuideTest, AQueryArgumentLeftOutIsFalse) {
    setup.client = true;
    ASSERT_OK(LoadHost());
    ASSERT_TRUE(host->Initialize());
    const std::pair<const char*, bool> cases[] = {
        {"=false", false}, {"=true", true}, {"", false}, {"?forceRestartOnSelfUpdate", true}};
    for (const auto& [query, restarts] : cases) {
        const std::string url = std::string("/qel-patch/v1/self-update-restart") +
                                (query[0] == '=' ? std::string("?forceRestartOnSelfUpdate") + query : query);
        ASSERT_TRUE(host->Call(HostMethod::Put, url).Ok()) << url;
        const BindingValue status = host->Call(HostMethod::Get, "/qel-patch/v1/status").value;
        EXPECT_EQ(status.FindField("willRestartOnSelfUpdate").GetBool(), restarts) << url;
    }
}

// An install whose previous run had the client's patcher, where the region's data no longer gives it.
TEST_F(HostGuideTest, AStartThatAsksForARestartPublishesNoEnvironment) {
    setup.client = true;
    ASSERT_OK(LoadHost());
    host->services.installSettings.Set("patcher/client_patcher_available", MakeBoolValue(true));
    host->services.systemSettings.Set("region_data/NA/patcher/client_patcher", MakeStringValue(""));
    std::vector<std::string> published;
    host->events.onResourceChange = [&](const ResourceChange& change) { published.push_back(change.uri); };
    ASSERT_TRUE(host->Initialize());
    host->jobs.RunDueJobs();

    bool restartAsked = false;
    for (const ServiceRequest& request : host->services.requests.All()) {
        restartAsked |= request.url == "/process-control/v1/process/restart";
    }
    EXPECT_TRUE(restartAsked);
    EXPECT_THAT(published, Not(Contains("/qel-patch/v1/environment")));
    const CallOutcome environment = host->Call(HostMethod::Get, "/qel-patch/v1/environment");
    EXPECT_EQ(environment.error, "Chunking patcher environment is not ready");
}

// The client's manifest is looked for at each verification, and an install that has had no client release lacks it.
TEST_F(HostGuideTest, AClientWithoutAReleaseIsWarnedOfAtEveryStart) {
    cdn.Publish(game);
    setup.client = true;
    for (int start = 0; start < 2; ++start) {
        ASSERT_OK(StartHost());
        bool warned = false;
        for (const LogLine& line : host->log.All()) {
            warned |= line.level == LogLevel::Warn &&
                      line.message.find(
                          "Couldn't load release manifest during install verification: Manifest file "
                          "not found on disk") != std::string::npos;
        }
        EXPECT_TRUE(warned) << start;
    }
}

}  // namespace
}  // namespace Tarn::Testing
