#include <iostream>
#include <map>

#include "plugin/QelPatchPlugin.h"
#include "sdk/PluginExport.h"
#include "tests/plugin/PatcherFixture.h"

namespace Tarn::Client::QelPatch {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

using StartUpTest = PatcherFixture;

constexpr const char* kRestartUrl = "/process-control/v1/process/restart";

TEST_F(StartUpTest, TheManifestHasEveryEndpointAndTheTypesUnderTheirPublicNamesAndKeys) {
    Register();
    const ApiManifest& manifest = *host.GetBlock().manifest;
    EXPECT_THAT(SpanOf(manifest.functions), testing::SizeIs(14));

    std::map<std::string, uint32_t> keys;
    for (const HostTypeDescription& type : SpanOf(manifest.types)) {
        if (const std::string name(type.name); name.starts_with("QelPatch")) keys[name] = type.key;
    }
    const std::map<std::string, uint32_t> knownToHosts = {
        {"QelPatchChunkingPatcherEnvironment", 0x51CF7C3E},
        {"QelPatchComponentStateAction", 0x72DE080B},
        {"QelPatchComponentStateWorkType", 0xDADE6A83},
        {"QelPatchComponentStateProgress", 0x421671D1},
        {"QelPatchComponentActionProgress", 0xB4D69D93},
        {"QelPatchComponentState", 0xA8DD0459},
        {"QelPatchInstallPaths", 0x41A34936},
        {"QelPatchNotificationId", 0xC1DC5E9C},
        {"QelPatchNotification", 0xEB666CCF},
        {"QelPatchPatcherExecutableSettings", 0x61D60924},
        {"QelPatchPatcherSelfUpdateSettings", 0x18203C40},
        {"QelPatchPatcherSettings", 0xD1AF7329},
        {"QelPatchPatcherRegionSettings", 0x49EA7D41},
        {"QelPatchPatcherInstallSettings", 0xE5C37F6E},
        {"QelPatchStatus", 0x8485162C},
        {"QelPatchProductState", 0x3D0046B1},
        {"QelPatchPublishedReleaseResponse", 0x3CD26AC5},
        {"QelPatchRegionLocale", 0x9AC67C8F},
        {"QelPatchUxResource", 0x12ADD7AE},
    };
    EXPECT_EQ(keys, knownToHosts);
}

TEST_F(StartUpTest, EveryEndpointAnswersBeforeInitializeAndWhileThePatcherIsOff) {
    const auto expectOff = [&] {
        EXPECT_EQ(Call(HostMethod::Get, "products/qelric/install-location").error, "Chunking patcher is not available");
        for (const char* path : {"products/qelric/state", "status", "notifications"}) {
            const StandIn::CallOutcome outcome = Call(HostMethod::Get, path);
            EXPECT_EQ(outcome.status, 404u) << path;
            EXPECT_EQ(outcome.error, "Chunking patcher is not enabled") << path;
        }
        for (const char* request :
             {"start-checking-request", "stop-checking-request", "start-patching-request",
              "stop-patching-request?restart=true", "detect-corruption-request", "partial-repair-request"}) {
            Post(request);
        }
        EXPECT_TRUE(Call(HostMethod::Delete, "notifications/1").Ok());
        EXPECT_TRUE(Call(HostMethod::Put, "self-update-restart?forceRestartOnSelfUpdate=false").Ok());
        EXPECT_THAT(host.jobs.PendingLabels(), IsEmpty());
    };

    Register();
    EXPECT_EQ(Call(HostMethod::Get, "environment").error, "Chunking patcher environment is not ready");
    expectOff();

    SetInstallSetting("patcher", R"({"client_patcher": "legacy", "game_patcher": "legacy"})");
    Load();
    EXPECT_TRUE(Logged("Patcher: Chunking patcher is disabled locally"));
    expectOff();

    SetSystemSetting("region_data/NA/patcher", R"({"patchline": "live"})");
    Load();
    const std::vector<StandIn::LogLine> lines = host.log.All();
    EXPECT_THAT(lines,
                Contains(AllOf(Field(&StandIn::LogLine::level, LogLevel::Warn),
                               Field(&StandIn::LogLine::message,
                                     HasSubstr("Patcher: Chunking patcher is not configured for this region")))));
    expectOff();
    EXPECT_THAT(server.Requests(), IsEmpty());
}

TEST_F(StartUpTest, TheEnvironmentFollowsRegionInstallAndCommandLine) {
    struct Case {
        const char* regionGamePatcher;
        const char* install;
        std::vector<std::string> commandLine;
        const char* client;  // "available/enabled/reason"
        const char* game;
    };
    constexpr const char* kMigrated = R"({"client_migrated": true})";
    const Case cases[] = {
        {"chunking", kMigrated, {}, "true/true/", "true/true/"},
        {"Chunking", kMigrated, {}, "true/true/", "false/false/unavailable"},
        {"chunking", R"({"client_patcher": "legacy"})", {}, "false/false/disabled", "true/true/"},
        {"chunking", R"({"client_migrated": "true"})", {}, "false/false/unmigrated", "true/true/"},
        {"chunking", kMigrated, {"--disable-self-update=1"}, "true/false/commandline", "true/true/"},
        {"", kMigrated, {"--disable-patching"}, "true/false/commandline", "false/false/unavailable"},
        {"chunking", kMigrated, {"--allow-multiple-clients"}, "true/false/commandline", "true/false/commandline"},
        {"chunking", kMigrated, {"--disable-patching-not"}, "true/true/", "true/true/"},
    };
    for (const Case& test : cases) {
        host.services.systemSettings.Set("region_data/NA/patcher/game_patcher",
                                         MakeStringValue(test.regionGamePatcher));
        SetInstallSetting("patcher", test.install);
        SetCommandLine(test.commandLine);
        host.services.telemetry.Take();
        Load();

        const BindingValue environment = Call(HostMethod::Get, "environment").value;
        const auto describe = [&](const std::string& patcher) {
            const std::vector<TextMap> reports = TelemetryWith("event_name", patcher + "_disabled");
            return environment.FindField(patcher + "_available").ToText() + "/" +
                   environment.FindField(patcher + "_enabled").ToText() + "/" +
                   (reports.empty() ? "" : reports.front().at("reason"));
        };
        EXPECT_EQ(describe("client_patcher"), test.client) << test.install;
        EXPECT_EQ(describe("game_patcher"), test.game) << test.install;
        EXPECT_EQ(host.events.Resource("/qel-patch/v1/environment"), environment);
    }
}

TEST_F(StartUpTest, RecordsAvailabilityAndRestartsAClientThatHasLostThePatcher) {
    SetInstallSetting("patcher/game_patcher_migrated_time", R"("long ago")");
    SetInstallSetting("patcher/install-identifier", "12345");
    SetInstallSetting("patcher/locales", R"(["fr_FR"])");
    Load();
    EXPECT_EQ(Show(Call(HostMethod::Get, "environment").value.FindField("components")),
              "['qelric_client_sln', 'qel_game_client_sln']");
    EXPECT_EQ(InstallSetting("patcher/client_patcher_available"), "true");
    EXPECT_THAT(InstallSetting("patcher/client_patcher_migrated_time"), testing::EndsWith("Z'"));
    EXPECT_EQ(InstallSetting("patcher/game_patcher_migrated_time"), "'long ago'");
    EXPECT_EQ(InstallSetting("patcher/toggles/new_game_patcher"), "12345u");
    EXPECT_EQ(InstallSetting("patcher/locales"), "['en_US', 'fr_FR']");
    EXPECT_THAT(RequestsTo(kRestartUrl), IsEmpty());

    SetSystemSetting("region_data/EU/patcher", R"({"patchline": "live", "game_patcher": "chunking"})");
    SetInstallSetting("patcher-region-override", R"("EU")");
    Load();
    EXPECT_THAT(RequestsTo(kRestartUrl), ElementsAre("0"));
    EXPECT_EQ(InstallSetting("patcher/client_migrated"), "false");
    EXPECT_EQ(Call(HostMethod::Get, "environment").status, 404u);
    EXPECT_THAT(host.jobs.PendingLabels(), Not(Contains("qel-patch.initialize-installs")));
}

TEST_F(StartUpTest, NothingIsOfferedOrPatchedUntilTenSecondsHavePassed) {
    cdn.Publish({{"game.bin", "1"}});
    Load();
    Settle();
    EXPECT_TRUE(
        host.Call({.method = HostMethod::Put, .url = "/qel-patch/v1/ux", .body = R"({"visible": false})"}).Ok());
    host.jobs.Advance(1);
    Post("start-patching-request");
    EXPECT_EQ(State(), "unknown");

    host.jobs.Advance(9);
    EXPECT_EQ(State(), "update available");
    EXPECT_THAT(host.events.ChangesOf("/qel-patch/v1/products/qelric/state"), IsEmpty()) << "checking wasn't started";
}

TEST_F(StartUpTest, TheGameIsBesideTheClientUnlessTheCommandLineSaysOtherwise) {
    Load();
    EXPECT_EQ(Call(HostMethod::Get, "products/qelric/install-location").value.FindField("gameInstallRoot").ToText(),
              install / "Game");

    SetCommandLine({"--game-deploy-path=D:\\Games\\Qelric\\/", "--game-deploy-path=E:/ignored"});
    Load();
    EXPECT_EQ(Show(Call(HostMethod::Get, "products/qelric/install-location").value),
              "{gameExecutablePath: 'D:/Games/Qelric/Qelric.exe', gameInstallRoot: 'D:/Games/Qelric'}");
}

TEST_F(StartUpTest, CleansTheLogsOnceReadyAndThenHourly) {
    const auto writeLogs = [&] {
        for (int i = 0; i < 64; ++i) WriteTestFile(install / "Logs/Game Logs/new" + std::to_string(i), "");
        WriteTestFile(install / "Logs/Game Logs/old", std::string(kMiB, 'x'));
        SetWriteTime(install / "Logs/Game Logs/old", 1000);
    };
    const auto reports = [&] { return TelemetryWith("operation_type", "log_cleanup"); };
    writeLogs();
    Start();
    ASSERT_TRUE(Eventually([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0], (TextMap{{"patcher", "chunking"},
                                     {"operation_type", "log_cleanup"},
                                     {"deleted_files", "1"},
                                     {"deleted_directories", "0"},
                                     {"deleted_bytes", "1048576"}}));

    writeLogs();
    Post("stop-checking-request");
    host.jobs.Advance(3600);
    EXPECT_TRUE(Eventually([&] { return reports().size() == 2; }));
}

TEST(StartUpDeathTest, AHostWithoutCommandLineOrRegionEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto initializeWithout = [](const char* url) {
        StandIn::StandInHost host({.onLog = [](const StandIn::LogLine& line) { std::cerr << line.message; }});
        host.services.Handle(HostMethod::Get, url, [](const StandIn::ServiceRequest&) { return MakeNotFoundError(); });
        host.Register([](HostBlock* block) { LoadPlugin<QelPatchPlugin>(block, kPluginName); });
        host.Initialize();
    };
    EXPECT_DEATH(initializeWithout("/tarnclient/command-line-args"), "KVE-BABAC52F");
    EXPECT_DEATH(initializeWithout("/tarnclient/region-locale"), "KVE-BABAC52D");
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
