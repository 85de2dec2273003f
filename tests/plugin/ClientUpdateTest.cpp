/*
 * Runs the plug-in against a published client and game, to check how an update of the client
 * itself comes before that of the game. The plug-in fetches the client's bundles into the Update
 * folder and has the host restart, or goes on to the game when the host has declined the restart.
 * Start brings the plug-in up, Patch carries an update through, and the tests then read the
 * folders, the log, the published state and the requests to the host. Several tests start the
 * plug-in more than once on the same install, so that a later run meets what an earlier one left
 * behind.
 */
#include <algorithm>

#include "core/Files.h"
#include "core/WaitableResult.h"
#include "data/OpenPatchDatabase.h"
#include "tests/plugin/PatcherFixture.h"

namespace Tarn::Client::QelPatch {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

class ClientUpdateTest : public PatcherFixture {
protected:
    // The members below are initialized before this body runs, so the client is already published
    // when the game follows.
    ClientUpdateTest() { cdn.Publish(game); }

    // Clears willRestartOnSelfUpdate, so that one run can go from the client to the game. The
    // tests call it after Start.
    void AllowRunningOn() {
        EXPECT_TRUE(Call(HostMethod::Put, "self-update-restart?forceRestartOnSelfUpdate=false").Ok());
    }

    std::string Status() const { return Show(host.events.Resource("/qel-patch/v1/status")); }
    std::vector<std::string> Restarts() const { return RequestsTo("/process-control/v1/process/restart"); }

    const FileTree game = {{"Qelric.exe", RandomBytes(2000, 1)}};
    // Must stay above client, whose initializer reads it.
    const std::string clientFile = RandomBytes(2000, 2);
    const TestRelease client = PublishClient({{"client.dll", clientFile}});
};

// The client's new file is not put in place here: its bundles wait in Update, the host learns the
// manifest's URL, and the restart is asked for with the delay of 7 from the settings. The game's
// folder stays empty until a later run.
TEST_F(ClientUpdateTest, SeedsTheUpdateAndHasTheHostRestartBeforeTheGameIsTouched) {
    SetSystemSetting("patcher/self_update/restart_delay", "7");
    Start();
    EXPECT_EQ(Status(), "{connectedToPatchServer: true, hasUpdatesOnRestart: false, willRestartOnSelfUpdate: true}");
    Patch();

    EXPECT_THAT(ReadTree(install / "Update"), testing::Contains(testing::Key(testing::EndsWith(".bundle"))));
    EXPECT_FALSE(IsFile(install / "client.dll"));
    EXPECT_THAT(ReadTree(install / "Game"), IsEmpty());
    EXPECT_THAT(RequestsTo("/tarnclient/v1/self-update-info"),
                ElementsAre(StartsWith("'" + client.manifestUrl + "', '")));
    EXPECT_THAT(Restarts(), ElementsAre("7"));
    EXPECT_EQ(Status(), "{connectedToPatchServer: true, hasUpdatesOnRestart: true, willRestartOnSelfUpdate: true}");
}

TEST_F(ClientUpdateTest, GoesOnToTheGameWhenTheHostWantsNoRestart) {
    Start();
    AllowRunningOn();
    Patch();
    EXPECT_EQ(ReadTree(install / "Game"), game);
    EXPECT_EQ(State(), "up to date");
    EXPECT_THAT(Restarts(), IsEmpty());
    // The client's update still waits for a restart, although the game is already up to date.
    EXPECT_EQ(Status(), "{connectedToPatchServer: true, hasUpdatesOnRestart: true, willRestartOnSelfUpdate: false}");
}

// The change overrides both settings: it turns the restart back on after the host had declined it,
// and asks for a delay of 0 instead of 7.
TEST_F(ClientUpdateTest, AChangeOfRegionOrLocaleMakesTheRestartImmediate) {
    SetSystemSetting("patcher/self_update/restart_delay", "7");
    Start();
    AllowRunningOn();
    host.SetRegionLocale("NA", "en_US");
    EXPECT_THAT(Status(), testing::HasSubstr("willRestartOnSelfUpdate: true"));
    Patch();
    EXPECT_THAT(Restarts(), ElementsAre("0"));
}

TEST_F(ClientUpdateTest, AStopThatComesTooLateForTheClientStillSparesTheGame) {
    Start();
    AllowRunningOn();
    Post("start-patching-request");
    // Waits until the completion is queued, so that the stop arrives after the client's work is
    // done but before the plug-in has gone on to the game.
    ASSERT_TRUE(Eventually(
        [&] { return std::ranges::count(host.jobs.PendingLabels(), "qel-patch.complete-client-update") > 0; }));
    Post("stop-patching-request?restart=false");
    Settle();
    EXPECT_THAT(NotificationIds(), IsEmpty());
    EXPECT_THAT(ReadTree(install / "Game"), IsEmpty());
    EXPECT_EQ(State(), "update available");
}

TEST_F(ClientUpdateTest, TheCompletionMayRunWhileAStopRequestYields) {
    // The operation's thread stays in its last report until the host runs a job, which it does only in the yield.
    const WaitableResult<void> reporting;
    // The handler and the job below capture copies, which share their state with these.
    const WaitableResult<void> yielded;
    host.services.Handle(HostMethod::Post, "/telemetry/v1/events/silo__patcher_cdn", [=](const auto&) {
        reporting.SetValue();
        // The limit lets the report fail after two minutes instead of blocking the operation's
        // thread for good.
        return yielded.WaitFor(std::chrono::minutes(2)) ? ApiCallResult() : MakeNotFoundError();
    });
    Start();
    AllowRunningOn();
    // Queued before the update starts, so that it runs ahead of the completion and releases the
    // operation's thread.
    host.jobs.Post("first in the yield", [=] { yielded.SetValue(); });
    Post("start-patching-request");
    ASSERT_OK(reporting.Wait());

    Post("stop-patching-request?restart=false");
    // Read before Settle: the completion has already run inside the stop request, and the game
    // must still not be started.
    EXPECT_EQ(State(), "CheckingForUpdates");
    Settle();
    EXPECT_THAT(ReadTree(install / "Game"), IsEmpty());
}

// The first update only seeds the client, so the next start finds an old install, which asks for
// no repair. A file that the database lists but the disk lacks is damage, and does.
TEST_F(ClientUpdateTest, ADamagedClientIsRepairedAndOneThatIsOnlyOldIsNot) {
    Start();
    Patch();
    Start();
    EXPECT_TRUE(Logged("Error verifying client install: Install is not up to date due to"));
    Patch();
    EXPECT_FALSE(Logged("Repair completed"));

    // The database is a temporary here and closes with this statement. Kept open, it could lock
    // out the plug-in.
    ASSERT_OK((*OpenPatchDatabaseReadWrite({}, install / "QelricClient.db", false))->ReplaceFile({1, "lost.dll"}));
    Start();
    EXPECT_TRUE(Logged("Error verifying client install: Install failed to verify due to 1 missing files"));
    Patch();
    EXPECT_TRUE(Logged("Repair completed"));
}

TEST_F(ClientUpdateTest, AKilledRunsOrAnUnreadableDatabaseIsRecovered) {
    // With the right client file already in place, recovery has nothing to fetch, which the empty
    // Update folder confirms below.
    WriteTestFile(install / "client.dll", clientFile);
    const auto expectRecovery = [&] {
        Start();
        Patch();
        EXPECT_THAT(NotificationIds(), IsEmpty());
        EXPECT_FALSE(IsFile(install / "QelricClient.db-journal"));
    };

    // The journal lies there without a database, as the first start finds it.
    WriteTestFile(install / "QelricClient.db-journal", std::string(512, '\0'));
    expectRecovery();
    EXPECT_TRUE(Logged("The database wasn't closed cleanly"));
    EXPECT_THAT(ReadTree(install / "Update"), IsEmpty());

    // Random bytes take the place of the database, which then can't be opened and has to be made
    // anew.
    WriteTestFile(install / "QelricClient.db", RandomBytes(5000, 3));
    expectRecovery();
    EXPECT_TRUE(Logged("Error opening existing database"));
    // The repair that a failed verification asks for finds the client in place again.
    EXPECT_TRUE(Logged("Repair completed"));
    EXPECT_THAT(ReadTree(install / "Update"), IsEmpty());
}

TEST_F(ClientUpdateTest, ADatabaseThatAnotherRunHoldsIsLeftAsItIs) {
    // Stays in scope to the end of the test, so that its write keeps the database locked during
    // Start and Patch.
    const auto held = OpenPatchDatabaseReadWrite({}, install / "QelricClient.db", false);
    ASSERT_OK(held);
    ASSERT_OK((*held)->ReplaceFile({1, "client.dll"}));
    // Read after the write above, so that the comparison shows only what the plug-in would have
    // changed.
    const std::string before = ReadTestFile(install / "QelricClient.db");

    Start();
    Patch();
    EXPECT_THAT(NotificationIds(), ElementsAre("UnspecifiedError"));
    EXPECT_TRUE(Logged("database is locked"));
    EXPECT_EQ(ReadTestFile(install / "QelricClient.db"), before);
    EXPECT_THAT(ReadTree(install / "Update"), IsEmpty());
}

// The trailing ~ alone does not mark a file for deletion. The file Config~ beside the client goes,
// but Config/input.ini~ stays, as do files in logs and Game, the uninstaller's, and a file whose
// folder has the mark. Start alone does this, without an update.
TEST_F(ClientUpdateTest, VerificationDeletesWhatASelfUpdateMovedAsideAndNothingOfTheUsers) {
    const FileTree renamed = {{"client.dll~", "old"}, {"Plugins/chat.dll~", "old"}, {"Config~", "old"}};
    const FileTree users = {{"Config/input.ini~", "1"},
                            {"logs/a.log~", "2"},
                            {"Game/replay~", "3"},
                            {"Uninstall.exe~", "4"},
                            {"backup~/notes", "5"}};
    WriteTree(install.Path(), renamed);
    WriteTree(install.Path(), users);
    Start();
    EXPECT_FALSE(Logged("Error verifying client install"));
    for (const auto& [path, contents] : renamed) EXPECT_FALSE(IsFile(install / path)) << path;
    for (const auto& [path, contents] : users) EXPECT_TRUE(IsFile(install / path)) << path;
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
