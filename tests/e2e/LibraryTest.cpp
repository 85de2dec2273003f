// The built library, loaded through its export and unloaded again for every step, as a host would between two starts.

#include <filesystem>
#include <limits>
#include <map>
#include <sstream>

#include "core/Files.h"
#include "data/PatchDiskFileSystem.h"
#include "data/Path.h"
#include "tests/e2e/LoadedPlugin.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/support/Assertions.h"
#include "tests/support/BindingValues.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestData.h"
#include "tools/host/command/HostSetup.h"
#include "tools/host/command/PatchSession.h"

namespace Tarn::Testing {
namespace {

using namespace StandIn;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::Gt;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Lt;

constexpr uint64_t kFileSize = 400 * kKiB;

class LibraryTest : public LoadedPluginTest {
protected:
    Maybe<void> StartHost() {
        TARN_TRY(LoadHost());
        session.emplace(*host, log, [this]() -> Maybe<void> {
            if (stopAtLastFile && ReachedLastFile()) return Failure("Stopped");
            return kSuccess;
        });
        return session->Start();
    }

    Maybe<void> Update() {
        TARN_TRY(StartHost());
        return session->Update();
    }

    bool NeedsUpdate() {
        EXPECT_OK(StartHost());
        return session->GetFindings().updateNeeded;
    }

    BindingValue ProductState() { return host->Call(HostMethod::Get, kProductStateUri).value; }

    bool ReachedLastFile() const { return IsFile(install / "Game/z.dat"); }

    // The first file is in place, and so the second is all that is left to fetch.
    void ExpectToResume(const TestRelease& release) {
        cdn.HoldBackLastBundle(release, false);
        cdn.TakeBundleBytes();
        ASSERT_TRUE(NeedsUpdate());
        ASSERT_OK(session->Update());
        EXPECT_TRUE(GameIs(game));
        EXPECT_THAT(cdn.TakeBundleBytes(), AllOf(Gt(0u), Lt(kFileSize * 11 / 10)));
    }

    FileTree game = {{"DATA/a.dat", RandomBytes(kFileSize, 1)}, {"empty", ""}, {"z.dat", RandomBytes(kFileSize, 2)}};
    bool stopAtLastFile = false;
};

TEST_F(LibraryTest, InstallsAndThenFetchesOnlyWhatChanged) {
    cdn.Publish(game);
    ASSERT_TRUE(NeedsUpdate());
    EXPECT_EQ(cdn.TakeBundleBytes(), 0u);
    ASSERT_OK(session->Update());
    EXPECT_TRUE(GameIs(game));
    EXPECT_THAT(cdn.TakeBundleBytes(), AllOf(Gt(2 * kFileSize), Lt(2 * kFileSize * 102 / 100)));
    EXPECT_FALSE(NeedsUpdate());

    game["z.dat"].insert(1000, RandomBytes(5000, 3));
    game["moved/a.dat"] = game.extract("DATA/a.dat").mapped();
    cdn.Publish(game);
    ASSERT_TRUE(NeedsUpdate());
    ASSERT_OK(session->Update());
    EXPECT_TRUE(GameIs(game));
    EXPECT_THAT(cdn.TakeBundleBytes(), AllOf(Gt(5000u), Lt(kFileSize / 8)));
    EXPECT_FALSE(NeedsUpdate());
}

TEST_F(LibraryTest, ResumesAfterAStopHalfWay) {
    const TestRelease release = cdn.Publish(game);
    cdn.HoldBackLastBundle(release);
    stopAtLastFile = true;
    EXPECT_FAILS(Update(), FailureCode::Unspecified, "Stopped");
    const BindingValue notifications = host->Call(HostMethod::Get, "/qel-patch/v1/notifications").value;
    ASSERT_EQ(notifications.Count(), 1u);  // it has ended
    EXPECT_EQ(notifications.Elements()[0].FindField("notificationId").GetString(), "ConnectionError");

    stopAtLastFile = false;
    ExpectToResume(release);
}

TEST_F(LibraryTest, ShutsDownDuringAnUpdate) {
    const TestRelease release = cdn.Publish(game);
    cdn.HoldBackLastBundle(release);
    ASSERT_OK(StartHost());
    ASSERT_TRUE(host->Call(HostMethod::Post, "/qel-patch/v1/products/qelric/start-patching-request").Ok());
    ASSERT_TRUE(Eventually([&] {
        host->jobs.RunDueJobs();
        return ReachedLastFile();
    }));
    host->Shutdown();

    ExpectToResume(release);
}

TEST_F(LibraryTest, RepairFindsDamageThatACheckCannotSee) {
    cdn.Publish(game);
    ASSERT_OK(Update());
    const auto writeTime = std::filesystem::last_write_time("Game/z.dat");
    std::string damaged = game["z.dat"];
    damaged[kFileSize / 2] ^= 1;
    WriteTestFile(install / "Game/z.dat", damaged);
    std::filesystem::last_write_time("Game/z.dat", writeTime);
    ASSERT_OK(PatchDiskFileSystem().DeletePath(install / "Game/empty"));
    cdn.TakeBundleBytes();

    ASSERT_OK(StartHost());
    ASSERT_OK(session->Repair());
    EXPECT_TRUE(GameIs(game));
    EXPECT_THAT(cdn.TakeBundleBytes(), AllOf(Gt(0u), Lt(kFileSize / 8)));
    EXPECT_FALSE(NeedsUpdate());
}

TEST_F(LibraryTest, AClientUpdateIsSeededAndAsksForARestart) {
    cdn.Publish(game);
    cdn.options.component = Publish::Component::Client;
    cdn.Publish({{"QelricClient.exe", RandomBytes(kFileSize, 4)}});
    ASSERT_OK(Update());
    EXPECT_FALSE(session->GetFindings().restartRequested);
    EXPECT_THAT(ReadTree(install / "Update"), IsEmpty());

    setup.client = true;
    ASSERT_OK(Update());
    EXPECT_TRUE(session->GetFindings().restartRequested);
    const FileTree seeded = ReadTree(install / "Update");
    ASSERT_EQ(seeded.size(), 1u);
    EXPECT_GT(seeded.begin()->second.size(), kFileSize);
    EXPECT_EQ(ReadTestFile(install / "QelricClient.exe"), "");
    EXPECT_TRUE(GameIs(game));
}

TEST_F(LibraryTest, AManifestSignedWithAnotherKeyInstallsNothing) {
    const std::string pem = ReadTestFile(ProgramDirectory() + "/../untrusted.pem");
    ASSERT_OK_AND_ASSIGN(const Publish::SigningKey otherKey, Publish::SigningKey::FromPem(pem));
    cdn.options.key = &otherKey;
    cdn.Publish(game);

    EXPECT_FAILS(Update(), FailureCode::Unspecified, "signature");
    EXPECT_THAT(ReadTree(install / "Game"), IsEmpty());
    EXPECT_EQ(cdn.TakeBundleBytes(), 0u);
    EXPECT_TRUE(NeedsUpdate());
}

TEST_F(LibraryTest, ALegacyInstallIsMigratedAndNotFetchedAgain) {
    WriteTree(install / "SILO/solutions/qel_game_client_sln/releases/0.0.1.0/deploy", game);
    cdn.Publish(game);

    ASSERT_OK(Update());
    EXPECT_TRUE(GameIs(game));
    EXPECT_THAT(ReadTree(install / "SILO"), IsEmpty());
    EXPECT_EQ(cdn.TakeBundleBytes(), 0u);
}

// A host offers Play where the state says that the install is up to date.
TEST_F(LibraryTest, AFreshInstallWhoseFirstCheckFailsIsNotUpToDate) {
    const std::string refused = ScriptedServer().Url();  // closed again
    // On Windows the path begins with its drive, which comes after the slash: file:///C:/…
    const std::string missing =
        "file://" + std::string(install.Path().starts_with('/') ? "" : "/") + install.Path() + "/no-such-cdn";
    // Nothing is published, so nginx answers 404.
    for (const std::string& channel : {refused, missing, cdn.Url()}) {
        setup.channel = channel;
        EXPECT_FAILS(StartHost(), FailureCode::Unspecified, "The check failed: ") << channel;
        const BindingValue state = ProductState();
        EXPECT_EQ(state.FindField("action").GetString(), "Idle") << channel;
        EXPECT_FALSE(state.FindField("isUpToDate").GetBool()) << channel;
        EXPECT_FALSE(state.FindField("isUpdateAvailable").GetBool()) << channel;
        for (const BindingValue& component : state.FindField("components").Elements()) {
            EXPECT_FALSE(component.FindField("isUpToDate").GetBool()) << channel;
        }
    }
    EXPECT_FALSE(PatchDiskFileSystem().PathExists(install / "Game").ValueOr(true));
}

// Without a channel the record's URL was "/live.json", a file at the root of the disk (on Windows, of the current
// drive), which was read as a folder's record. Now the check fails with the reason and asks nothing of anyone.
TEST_F(LibraryTest, WithoutAChannelTheCheckFailsAndReadsNothing) {
    cdn.Publish(game);
    const std::string noChannel = "The host's system settings give no channel";
    const std::string unreadable =
        noChannel + ": Error converting response for GET /data-store/v1/system-settings/patcher: ";
    const std::vector<std::pair<std::map<std::string, BindingValue>, std::string>> cases = {
        {{{"patcher/channel", MakeStringValue("")}}, noChannel},
        {{{"patcher/channel", BindingValue()}}, noChannel},
        // A value that the record's type refuses drops the whole record, and its channel with it.
        {{{"patcher/headers", MakeStringValue("x-token")}}, unreadable},
        {{{"patcher/product_refresh_period", MakeStringValue("soon")}}, unreadable + "Value soon for "},
    };
    for (const auto& [settings, reason] : cases) {
        systemSettings = settings;
        const std::string name = Show(settings.begin()->second);
        EXPECT_FAILS(StartHost(), FailureCode::Unspecified, reason) << name;
        EXPECT_FALSE(ProductState().FindField("isUpToDate").GetBool()) << name;
    }
    EXPECT_THAT(cdn.RequestedPaths(), IsEmpty());
    EXPECT_FALSE(PatchDiskFileSystem().PathExists(install / "Game").ValueOr(true));
}

// Each was beyond the record's number, which dropped the record whole, channel and all, so that every check read
// "/live.json". Now each is a period that is no finite positive number, and the rest of the record stands.
TEST_F(LibraryTest, AnInfiniteRefreshPeriodIsTakenAsThirtySecondsAndTheRecordIsKept) {
    cdn.Publish(game);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const std::pair<BindingValue, std::string> periods[] = {
        {MakeFloatValue(kInfinity), "inf"},     {MakeFloatValue(-kInfinity), "-inf"}, {MakeStringValue("inf"), "inf"},
        {MakeStringValue("-Infinity"), "-inf"}, {MakeStringValue("1e400"), "inf"},    {MakeStringValue("1e-400"), "0"}};
    for (const auto& [period, shown] : periods) {
        systemSettings = {{"patcher/product_refresh_period", period}};
        EXPECT_OK(Update()) << shown;
        EXPECT_TRUE(GameIs(game)) << shown;
        EXPECT_THAT(host->LogMessages(),
                    Contains(HasSubstr("Checking for updates every 30 s, as the product refresh period of " + shown +
                                       " is no finite positive number of seconds")))
            << shown;
    }
}

TEST_F(LibraryTest, WhileACheckRunsTheStateSaysWhatTheLastCheckFound) {
    cdn.Publish(game);
    ASSERT_OK(Update());
    std::vector<bool> seen;  // isUpToDate in each state published during a check
    host->events.onResourceChange = [&](const ResourceChange& change) {
        if (change.uri != kProductStateUri || change.data.FindField("action").GetString() != "CheckingForUpdates")
            return;
        seen.push_back(change.data.FindField("isUpToDate").GetBool());
    };
    // Returns what the check has found.
    const auto check = [&] {
        seen.clear();
        EXPECT_TRUE(host->Call(HostMethod::Post, "/qel-patch/v1/products/qelric/start-checking-request").Ok());
        EXPECT_TRUE(host->jobs.RunUntil([&] { return ProductState().FindField("action").GetString() == "Idle"; }));
        return ProductState().FindField("isUpToDate").GetBool();
    };

    EXPECT_TRUE(check());
    EXPECT_THAT(seen, ElementsAre(true));
    const std::string record = cdn.Directory() + "/live.json";
    const std::string text = ReadTestFile(record);
    ASSERT_OK(PatchDiskFileSystem().DeletePath(record));
    EXPECT_FALSE(check());
    EXPECT_THAT(seen, ElementsAre(true));
    EXPECT_FALSE(check());
    EXPECT_THAT(seen, ElementsAre(false));
    WriteTestFile(record, text);
    EXPECT_TRUE(check());
    EXPECT_THAT(seen, ElementsAre(false));
    EXPECT_TRUE(GameIs(game));
}

// The game's progress in each state that the plug-in publishes while an operation runs.
struct PublishedProgress {
    std::string action;
    BindingValue progress;
};

// A host draws its bars from these figures: what comes over the network while there is something to fetch, the
// reading itself while a repair reads the install, and the disk's rate once nothing is left to fetch.
TEST_F(LibraryTest, TheNetworkFiguresFollowTheWorkOfEachPhase) {
    cdn.Publish(game);
    std::vector<PublishedProgress> published;
    const auto watch = [&] {
        published.clear();
        host->events.onResourceChange = [&](const ResourceChange& change) {
            if (change.uri != kProductStateUri) return;
            for (const BindingValue& component : change.data.FindField("components").Elements()) {
                const BindingValue& progress = component.FindField("progress");
                if (!progress.IsEmpty())
                    published.push_back({std::string(component.FindField("action").GetString()), progress});
            }
        };
    };
    const auto figure = [](const BindingValue& progress, const char* part, const char* name) {
        return progress.FindField(part).FindField(name).GetUnsigned();
    };
    const auto rate = [](const BindingValue& progress, const char* part) {
        return progress.FindField(part).FindField("bytesPerSecond").GetFloat();
    };

    // The manifest's download, then fetching and writing, then writing alone.
    ASSERT_OK(StartHost());
    watch();
    ASSERT_OK(session->Update());
    std::map<std::string, uint32_t> phases;
    for (const PublishedProgress& each : published) {
        const std::string work(each.progress.FindField("primaryWork").GetString());
        ++phases[work];
        const BindingValue& network = each.progress.FindField("network");
        if (work == "Scanning") {
            EXPECT_EQ(network, each.progress.FindField("total"));
        } else if (work == "Network") {
            // What is fetched is written too, so the whole is more than what comes over the network.
            EXPECT_LT(figure(each.progress, "network", "bytesRequired"),
                      figure(each.progress, "total", "bytesRequired"));
        } else {
            EXPECT_EQ(work, "Disk");
            EXPECT_EQ(figure(each.progress, "network", "bytesComplete"),
                      figure(each.progress, "network", "bytesRequired"));
            EXPECT_EQ(rate(each.progress, "network"), rate(each.progress, "total"));
        }
    }
    EXPECT_GT(phases["Network"], 0u);
    EXPECT_GT(phases["Disk"], 0u);

    // A repair of the intact install reads it, and fetches nothing.
    ASSERT_OK(StartHost());
    watch();
    ASSERT_OK(session->Repair());
    uint32_t reading = 0;
    for (const PublishedProgress& each : published) {
        if (each.action != "Repairing") continue;
        ++reading;
        EXPECT_EQ(each.progress.FindField("network"), each.progress.FindField("total"));
        EXPECT_EQ(each.progress.FindField("primaryWork").GetString(), "Disk");
    }
    EXPECT_GT(reading, 0u);
    EXPECT_EQ(figure(published.back().progress, "network", "bytesComplete"), 2 * kFileSize);
}

// What a host meets when its switches or the region's data keep the patchers off.
TEST_F(LibraryTest, AnswersWithThePatchersOff) {
    struct Case {
        std::vector<std::string> switches;
        std::string regionPatcher;  // the region's choice for both patchers
        bool statusAnswers;
        bool stateAnswers;
        std::vector<bool> environment;  // client available and enabled, then the game's
        bool clientMigrated;            // as the plug-in leaves the install setting
    };
    const Case cases[] = {
        {{}, "", false, false, {false, false, false, false}, false},
        {{"--disable-patching"}, "chunking", true, false, {true, false, true, false}, true},
        {{"--disable-self-update"}, "chunking", true, true, {true, false, true, true}, true},
    };
    setup.client = true;  // so that the switches are each case's own
    for (const Case& each : cases) {
        const std::string name = each.switches.empty() ? "region " + each.regionPatcher : each.switches[0];
        setup.switches = each.switches;
        ASSERT_OK(LoadHost());
        for (const char* patcher : {"client_patcher", "game_patcher"}) {
            host->services.systemSettings.Set(std::string("region_data/NA/patcher/") + patcher,
                                              MakeStringValue(each.regionPatcher));
        }
        ASSERT_TRUE(host->Initialize());

        const CallOutcome status = host->Call(HostMethod::Get, "/qel-patch/v1/status");
        EXPECT_EQ(status.Ok(), each.statusAnswers) << name;
        if (status.Ok()) {
            EXPECT_TRUE(status.value.FindField("willRestartOnSelfUpdate").GetBool()) << name;
        } else {
            EXPECT_EQ(status.error, "Chunking patcher is not enabled") << name;
            EXPECT_EQ(status.status, 404u) << name;
        }
        for (const char* uri : {kProductStateUri, "/qel-patch/v1/notifications"}) {
            const CallOutcome answer = host->Call(HostMethod::Get, uri);
            EXPECT_EQ(answer.Ok(), each.stateAnswers) << name << " " << uri << " " << answer.error.value_or("");
        }

        const CallOutcome environment = host->Call(HostMethod::Get, "/qel-patch/v1/environment");
        ASSERT_TRUE(environment.Ok()) << name << " " << *environment.error;
        std::vector<bool> flags;
        for (const char* field :
             {"client_patcher_available", "client_patcher_enabled", "game_patcher_available", "game_patcher_enabled"}) {
            flags.push_back(environment.value.FindField(field).GetBool());
        }
        EXPECT_EQ(flags, each.environment) << name;
        const std::optional<BindingValue> migrated = host->services.installSettings.Get("patcher/client_migrated");
        EXPECT_EQ(migrated.value_or(BindingValue()).GetBool(), each.clientMigrated) << name;
    }
}

// PUT ux only schedules the verification, which the host runs as a job; until then no update is offered, and a
// start request is ignored.
TEST_F(LibraryTest, AnUpdateStartsOnceTheStateOffersIt) {
    cdn.Publish(game);
    ASSERT_OK(LoadHost());
    ASSERT_TRUE(host->Initialize());
    const auto post = [&](const std::string& request) {
        EXPECT_TRUE(host->Call(HostMethod::Post, "/qel-patch/v1/products/qelric/" + request).Ok()) << request;
    };
    const auto action = [&] { return std::string(ProductState().FindField("action").GetString()); };
    post("start-checking-request");
    ASSERT_TRUE(host->jobs.RunUntil([&] {
        return host->Call(HostMethod::Get, "/qel-patch/v1/status").value.FindField("connectedToPatchServer").GetBool();
    }));
    ASSERT_TRUE(host->jobs.RunUntil([&] { return action() == "Idle"; }));

    ASSERT_TRUE(
        host->Call({.method = HostMethod::Put, .url = "/qel-patch/v1/ux", .body = R"({"visible": true})"}).Ok());
    EXPECT_FALSE(ProductState().FindField("isUpdateAvailable").GetBool());
    post("start-patching-request");
    EXPECT_EQ(action(), "Idle");

    ASSERT_TRUE(host->jobs.RunUntil([&] { return ProductState().FindField("isUpdateAvailable").GetBool(); }));
    post("start-patching-request");
    EXPECT_EQ(action(), "Patching");
    ASSERT_TRUE(host->jobs.RunUntil([&] { return action() == "Idle"; }));
    EXPECT_TRUE(GameIs(game));
}

// The fields of the last report of an operation of the type, as the host's log file has them.
std::map<std::string, std::string> LastReport(const std::string& log, const std::string& type) {
    std::map<std::string, std::string> last;
    std::istringstream lines(ReadTestFile(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" EVENT  silo__patcher_operation ") == std::string::npos) continue;
        std::map<std::string, std::string> fields;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (const size_t equals = word.find('='); equals != std::string::npos)
                fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
        if (fields["operation_type"] == type) last = fields;
    }
    return last;
}

// A point at which an update is stopped, to be updated to the end in the same load: the change that the next release
// makes, published in one step or two so that the second step's chunks have bundles of their own, the file whose first
// chunk's bundle is held back until the stop, and what tells that the stop point is reached.
struct StopPoint {
    const char* name;
    void (*change)(FileTree& game);
    void (*secondStep)(FileTree& game);  // or null
    const char* heldFile;
    bool (*reached)(const std::filesystem::path& game);
};

void PrintTo(const StopPoint& point, std::ostream* out) { *out << point.name; }

// The last figures that a host sees of an operation, on its bar and in the operation's report.
class ProgressEndTest : public LibraryTest, public testing::WithParamInterface<StopPoint> {
protected:
    // Loads the plug-in, and starts a session that stops once the stop point is reached while stopping is set.
    Maybe<void> StartWatched() {
        TARN_TRY(LoadHost());
        host->events.onResourceChange = [this](const ResourceChange& change) {
            if (change.uri != kProductStateUri) return;
            for (const BindingValue& component : change.data.FindField("components").Elements()) {
                if (!component.FindField("progress").IsEmpty()) lastProgress = component.FindField("progress");
            }
        };
        session.emplace(*host, reports, [this]() -> Maybe<void> {
            if (stopping && GetParam().reached(install / "Game")) return Failure("Stopped");
            return kSuccess;
        });
        return session->Start();
    }

    // The bar ends full, and the report counts the whole of the work as done.
    void ExpectToEndWhole(const std::string& type) {
        SCOPED_TRACE(type);
        for (const char* part : {"total", "network"}) {
            const BindingValue& figures = lastProgress.FindField(part);
            EXPECT_EQ(figures.FindField("bytesComplete").GetUnsigned(),
                      figures.FindField("bytesRequired").GetUnsigned())
                << part;
        }
        EXPECT_GT(lastProgress.FindField("total").FindField("bytesRequired").GetUnsigned(), 0u);
        std::map<std::string, std::string> report = LastReport(logs / "host.log", type);
        ASSERT_EQ(report["success"], "success");
        EXPECT_EQ(report["bytes_rw_current"], report["bytes_to_rw"]);
        EXPECT_EQ(report["bytes_downloaded_current"], report["bytes_to_download"]);
        EXPECT_EQ(std::stod(report["progress"]), 100.0);
    }

    const TempDirectory logs;
    HostLog reports{logs / "host.log"};
    BindingValue lastProgress;
    bool stopping = false;
};

// An update stopped at the point goes on in the same load, and a repair after it fetches what a damaged file lacks.
TEST_P(ProgressEndTest, EveryUpdateAndRepairEndsAtItsWhole) {
    cdn.Publish(game);
    ASSERT_OK(StartWatched());
    ASSERT_OK(session->Update());
    ExpectToEndWhole("update");

    GetParam().change(game);
    TestRelease next = cdn.Publish(game);
    if (GetParam().secondStep) {
        GetParam().secondStep(game);
        next = cdn.Publish(game);
    }
    uint64_t heldBundle = 0;
    for (const FileHeader* file : next.manifest->GetFiles()) {
        if (next.manifest->GetFilePath(*file) == GetParam().heldFile) {
            heldBundle = next.manifest->GetFileChunks(*file)[0]->bundleId;
        }
    }
    cdn.HoldBackBundle(heldBundle);
    ASSERT_OK(StartWatched());
    stopping = true;
    EXPECT_FAILS(session->Update(), FailureCode::Unspecified, "Stopped");
    stopping = false;
    cdn.HoldBackBundle(heldBundle, false);
    // The session's findings are those of before the stop, so the update is asked for here.
    ASSERT_TRUE(host->Call(HostMethod::Post, "/qel-patch/v1/products/qelric/start-patching-request").Ok());
    ASSERT_TRUE(host->jobs.RunUntil([&] { return ProductState().FindField("action").GetString() == "Idle"; }));
    for (const TelemetryEvent& event : host->services.telemetry.Take()) reports.Write(event);
    EXPECT_TRUE(GameIs(game));
    ExpectToEndWhole("update");

    std::string damaged = game["z.dat"];
    damaged[kFileSize / 2] ^= 1;
    WriteTestFile(install / "Game/z.dat", damaged);
    ASSERT_OK(session->Repair());
    EXPECT_TRUE(GameIs(game));
    ExpectToEndWhole("repair");
}

bool Exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

const StopPoint kStopPoints[] = {
    // The run has deleted a file whose chunks a later one needs, and finds them in the cache when it goes on.
    {"DeletedFileInCache",
     [](FileTree& game) {
         game["moved/a.dat"] = game.extract("DATA/a.dat").mapped();
         game["b.dat"] = RandomBytes(20'000, 3);
     },
     nullptr, "b.dat",
     [](const std::filesystem::path& root) { return Exists(root / "b.dat") && !Exists(root / "DATA/a.dat"); }},
    // The run has rewritten a whole file from its download before it stops.
    {"WrittenFile", [](FileTree& game) { game["DATA/a.dat"] = RandomBytes(kFileSize, 4); },
     [](FileTree& game) { game["b.dat"] = RandomBytes(20'000, 3); }, "b.dat",
     [](const std::filesystem::path& root) { return Exists(root / "b.dat"); }},
    // The run has grown a file that it goes on to rewrite, and waits for its chunks.
    {"GrownFile", [](FileTree& game) { game["DATA/a.dat"] = RandomBytes(kFileSize * 2, 5); }, nullptr, "DATA/a.dat",
     [](const std::filesystem::path& root) {
         std::error_code error;
         return std::filesystem::file_size(root / "DATA/a.dat", error) == kFileSize * 2;
     }},
};

INSTANTIATE_TEST_SUITE_P(StopPoints, ProgressEndTest, testing::ValuesIn(kStopPoints),
                         [](const testing::TestParamInfo<StopPoint>& info) { return info.param.name; });

// Updates whose bundles come through a server that breaks every answer in the same way, as some lines and proxies do.
class LineFaultTest : public LibraryTest {
protected:
    LineFaultTest() {
        cdn.options.baseUrl = server.Url();
        cdn.options.bundleSize = 4 * kMiB;  // so that a request asks for the most that it may
        setup.channel = server.Url();
        for (const char* name : {"DATA/a.dat", "z.dat"}) game[name] = RandomBytes(kBigFile, name[0]);
        cdn.Publish(game);
    }

    // What the server has sent of bundles.
    uint64_t BundleBytes() const {
        uint64_t bytes = 0;
        for (const ServedRequest& request : server.Requests()) {
            if (request.target.starts_with("/bundles/")) bytes += request.bodyBytesSent;
        }
        return bytes;
    }

    // What the client received of bundles, as its report counts it, failed tries included, is at most the given
    // number of clean updates. The server counts what it has handed to the system, which includes what waits unread
    // in the socket buffers of a connection when the client leaves it: for a body without end, the slack. A reset
    // discards what waits unread on the client's side, which depends on how fast the client reads, so of a line that
    // resets only the client's count is bounded.
    void ExpectToFinish(const Reply& fault, double mostOfACleanUpdate, uint64_t slack = 0) {
        server.SetScript([fault](const ServedRequest& request) {
            return request.target.starts_with("/bundles/") ? fault : Reply();
        });
        ASSERT_OK(LoadHost());
        session.emplace(*host, reports, [] { return kSuccess; });
        ASSERT_OK(session->Start());
        ASSERT_OK(session->Update());
        EXPECT_TRUE(GameIs(game));
        const double most = mostOfACleanUpdate * 2 * kBigFile;
        std::map<std::string, std::string> report = LastReport(logs / "host.log", "update");
        ASSERT_FALSE(report["bytes_downloaded_total"].empty());
        EXPECT_LE(std::stod(report["bytes_downloaded_total"]), most);
        if (!fault.resetAfter) {
            EXPECT_LE(BundleBytes(), most + slack);
        }
    }

    static constexpr uint64_t kBigFile = 3 * kMiB / 2;
    ScriptedServer server{cdn.Directory()};
    const TempDirectory logs;
    HostLog reports{logs / "host.log"};
};

TEST_F(LineFaultTest, ALineThatDropsEveryAnswerPartWayFinishes) { ExpectToFinish({.resetAfter = 256 * kKiB}, 3); }

TEST_F(LineFaultTest, AnAnswerThatNeverEndsIsLeftOnceItsRangesAreIn) {
    // Without an end to it, each request would read 64 MiB past its ranges.
    ExpectToFinish({.endless = true}, 1.5, 16 * kMiB);
}

}  // namespace
}  // namespace Tarn::Testing
