/*
 * Installs, updates, verifies and repairs a game from a local server, and checks the files on disk
 * together with the state that the host sees. A test publishes a release, starts the plug-in, and
 * patches or posts requests. To catch the plug-in in the middle of its work, PostAndStall holds up
 * the server's answers until EndStall, and Settle then lets the work finish. Publishing again,
 * changing the locale or shutting down in between shows how an operation under way copes with the
 * change.
 */
#include "core/Clock.h"
#include "core/Files.h"
#include "tests/plugin/PatcherFixture.h"

namespace Tarn::Client::QelPatch {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

class GameUpdateTest : public PatcherFixture {
protected:
    // Leaves a complete game and an empty request list, so that later counts cover just what
    // follows. A failed assertion in here returns from this helper alone and does not stop the
    // calling test.
    void Install() {
        cdn.Publish(files);
        Start();
        Patch();
        ASSERT_EQ(Game(), files);
        server.ClearRequests();
    }

    FileTree Game() const { return ReadTree(install / "Game"); }

    // Random contents don't compress, so sizes on the wire stay close to those of the files. Tests
    // may change the tree before they publish it.
    FileTree files = {{"Qelric.exe", RandomBytes(3000, 1)}, {"DATA/map.bin", RandomBytes(30'000, 2)}};
};

TEST_F(GameUpdateTest, InstallsWithProgressAndIsStillUpToDateAfterARestart) {
    cdn.Publish(files);
    Start();
    EXPECT_EQ(State(), "update available");
    Patch();
    EXPECT_EQ(Game(), files);
    EXPECT_EQ(State(), "up to date");
    EXPECT_THAT(RequestsTo("/telemetry/v1/sli/send-event-once/start_patching"), SizeIs(1));

    // Keeps the total of the last state in which the game, the second component, was still
    // patching.
    BindingValue total;
    for (const StandIn::ResourceChange& change : host.events.ChangesOf("/qel-patch/v1/products/qelric/state")) {
        const BindingValue& game = change.data.FindField("components").FindElement(1);
        if (game.FindField("action").ToText() == "Patching") total = game.FindField("progress").FindField("total");
    }
    // The two files have 3,000 + 30,000 bytes, and the total must exceed that. At the end all of
    // it must count as complete.
    EXPECT_GT(total.FindField("bytesRequired").GetUnsigned(), 33'000u);
    EXPECT_EQ(total.FindField("bytesComplete"), total.FindField("bytesRequired"));

    // A file that the release doesn't know does not make the game out of date and is not deleted:
    // two files of the game and this one make three.
    WriteTestFile(install / "Game/screenshot.png~", "the user's");
    Start();
    EXPECT_EQ(State(), "up to date");
    EXPECT_THAT(Game(), SizeIs(3));
}

// 8 Mbit/s are 1,000,000 bytes a second for the eight connections together. Each request keeps to its share, short
// ones too, and none is ever taken for stalled. The bounds are loose, as a busy machine may hold up any transfer.
TEST_F(GameUpdateTest, AFreshInstallKeepsToTheSpeedLimitWithoutStalling) {
    constexpr double kAllConnections = 1'000'000;
    constexpr double kOneConnection = kAllConnections / 8;
    files = {{"DATA/map.bin", RandomBytes(2 * kMiB, 3)}};
    cdn.Publish(files);
    SetInstallSetting("patcher/max_download_speed_mbps", "8");
    Start();
    // Drops the requests of the start, which came before the clock runs.
    server.ClearRequests();

    const SteadyTime start = SteadyNow();
    Patch();
    const double seconds = SecondsSince(start);
    ASSERT_EQ(Game(), files);
    uint64_t bytes = 0;
    for (const ServedRequest& request : server.Requests()) {
        if (request.target.starts_with("/bundles/")) bytes += request.bodyBytesSent;
    }
    // The 2 MiB are 2,097,152 bytes, so the update must take at least about 1.9 s. The upper bound
    // is the time that one connection would need at its share of 125,000 bytes a second, about 17
    // s.
    EXPECT_GE(seconds, 0.9 * bytes / kAllConnections);
    EXPECT_LE(seconds, bytes / kOneConnection);
    EXPECT_FALSE(Logged("stalled"));
}

TEST_F(GameUpdateTest, AnUpdateKeepsFoldersThatHaveTheNamesOfTheClientsLayout) {
    Install();
    files["readme.txt"] = "new";
    cdn.Publish(files);
    Check();
    Patch();
    EXPECT_EQ(Game(), files);
    // The whole game has 33,000 bytes, so staying below 10,000 shows that the unchanged files were
    // not fetched again.
    EXPECT_LT(server.BodyBytesSent(), 10'000u);
}

TEST_F(GameUpdateTest, AReleaseThatIsPublishedDuringAnUpdateIsOfferedAfterIt) {
    cdn.Publish(files);
    Start();
    PostAndStall("start-patching-request");
    // The first update hangs at the server meanwhile. It must finish with the release it began
    // with, and the new one is offered afterwards.
    cdn.Publish({{"Qelric.exe", "newer"}});
    Post("start-checking-request");
    ASSERT_TRUE(host.jobs.RunUntil([&] { return Logged("(version 2)"); }));
    EndStall();
    Settle();
    EXPECT_EQ(Game(), files);
    EXPECT_EQ(State(), "update available");
}

TEST_F(GameUpdateTest, VerificationFindsAMissingFileAndAnUpdateRestoresIt) {
    Install();
    // The path is relative and relies on the install being the current directory.
    std::filesystem::remove("Game/Qelric.exe");
    Start();
    EXPECT_EQ(State(), "update available");
    EXPECT_TRUE(
        Logged("Error verifying game install: Install failed to verify due to 1 missing files, 0 inconsistent files, 0 "
               "extra files and 0 extra directories"));
    Patch();
    EXPECT_EQ(Game(), files);
    EXPECT_EQ(State(), "up to date");
}

// Where a deletion on Windows can't pass over the read-only mark, an empty file of its own takes the name for a moment,
// which Windows deletes as its handle closes. One that a crash of Windows's own file service left behind stayed, and
// every check, update and repair said that the game was up to date. A file of the player's of such a name stays.
TEST_F(GameUpdateTest, AStandInThatADeletionLeftGoesAtTheNextUpdateOrRepair) {
    Install();
    // Both files have a name of the same pattern, but this one is empty and the player's has
    // contents. Only this one is counted as extra.
    const std::string standIn = install / "Game/DATA/~qel-4242-17.deleting";
    const std::string players = install / "Game/~qel-1-2.deleting";
    WriteTestFile(standIn, "");
    WriteTestFile(players, "the player's");
    Start();
    EXPECT_EQ(State(), "update available");
    EXPECT_TRUE(Logged("0 missing files, 0 inconsistent files, 1 extra files and 0 extra directories"));
    Patch();
    EXPECT_FALSE(IsFile(standIn));
    EXPECT_EQ(State(), "up to date");

    // The same leftover again, this time for a repair instead of an update.
    WriteTestFile(standIn, "");
    Post("partial-repair-request");
    Settle();
    EXPECT_TRUE(Logged("Repair completed"));
    EXPECT_FALSE(IsFile(standIn));
    EXPECT_EQ(ReadTestFile(players), "the player's");
    EXPECT_EQ(Game().size(), 3u);
    EXPECT_EQ(State(), "up to date");
}

TEST_F(GameUpdateTest, TheRepairMarkerShowsAsCorruptionUntilARepair) {
    Install();
    Post("stop-checking-request");
    // The damaged file keeps its size of 30,000 bytes, so its size gives nothing away.
    WriteTestFile(install / "Game/DATA/map.bin", RandomBytes(30'000, 3));
    WriteTestFile(install / "SOFT_REPAIR", "{}");
    Post("detect-corruption-request");
    EXPECT_TRUE(host.events.Resource("/qel-patch/v1/products/qelric/state").FindField("isCorrupted").GetBool());

    // The request to patch arrives while the repair hangs and must not displace it: the repair
    // completes, restores the file and removes the marker.
    PostAndStall("partial-repair-request");
    Post("start-patching-request");
    EndStall();
    Settle();
    EXPECT_TRUE(Logged("Repair completed"));
    EXPECT_EQ(Game(), files);
    EXPECT_FALSE(ProductState().FindField("isCorrupted").GetBool());
    EXPECT_FALSE(IsFile(install / "SOFT_REPAIR"));
}

TEST_F(GameUpdateTest, NothingTouchesAGameWhosePatcherIsOff) {
    cdn.Publish(files);
    // The setting's value is JSON, so a text needs its own quotes.
    SetInstallSetting("patcher/game_patcher", R"("legacy")");
    Start();
    Post("partial-repair-request");
    Settle();
    Patch();
    EXPECT_THAT(Game(), IsEmpty());
    // The game is missing from the product's components, not merely idle.
    EXPECT_THAT(ProductState().FindField("components").Elements(), SizeIs(1));
}

TEST_F(GameUpdateTest, ANewLocaleIsAddedToTheInstallEvenWhenItIsChosenDuringAnUpdate) {
    cdn.PublishSource({.files = {{.path = "en.txt", .contents = "hello", .tags = {"en_US"}},
                                 {.path = "de.txt", .contents = "hallo", .tags = {"de_DE"}},
                                 {.path = "fr.txt", .contents = "salut", .tags = {"fr_FR"}}}});
    Start();
    Patch();
    // Only the files tagged with the current locale are installed.
    EXPECT_EQ(Game(), (FileTree{{"en.txt", "hello"}}));

    host.SetRegionLocale("NA", "de_DE");
    EXPECT_EQ(State(), "update available");
    PostAndStall("start-patching-request");
    // The update under way is for de_DE. It finishes as such, and fr_FR is offered as an update of
    // its own. Files of earlier locales stay.
    host.SetRegionLocale("NA", "fr_FR");
    EndStall();
    Settle();
    EXPECT_EQ(State(), "update available");
    Patch();
    EXPECT_EQ(Game(), (FileTree{{"en.txt", "hello"}, {"de.txt", "hallo"}, {"fr.txt", "salut"}}));
    EXPECT_THAT(TelemetryWith("event_name", "locale_change"), SizeIs(2));
}

TEST_F(GameUpdateTest, AStoppedUpdateIsOfferedAgainOnceItsNotificationIsDeleted) {
    cdn.Publish(files);
    Start();
    for (int attempt = 0; attempt < 2; ++attempt) {
        PostAndStall("start-patching-request");
        Post("stop-patching-request?restart=false");
        Settle();
    }
    // Each stopped attempt leaves its own notification.
    EXPECT_THAT(NotificationIds(), ElementsAre("ConnectionError", "ConnectionError"));

    const BindingValue notifications = host.events.Resource("/qel-patch/v1/notifications");
    for (const BindingValue& notification : notifications.Elements()) {
        EXPECT_TRUE(Call(HostMethod::Delete, "notifications/unknown").Ok());
        // The state stays unknown as long as one notification is left. Deleting an id that doesn't
        // exist succeeds but changes nothing.
        EXPECT_EQ(State(), "unknown");
        EXPECT_TRUE(Call(HostMethod::Delete, "notifications/" + notification.FindField("id").ToText()).Ok());
    }
    EXPECT_EQ(State(), "update available");
    EndStall();
    Patch();
    EXPECT_EQ(Game(), files);
}

TEST_F(GameUpdateTest, ShutDownEndsAnUpdateThatTheNextRunFinishes) {
    cdn.Publish(files);
    Start();
    PostAndStall("start-patching-request");
    // Shuts down while the download hangs. The next start must see an unfinished install and
    // complete it.
    host.Shutdown();
    EXPECT_TRUE(Logged("Cancelling update"));

    EndStall();
    Start();
    EXPECT_TRUE(Logged("Install is not up to date due to"));
    Patch();
    EXPECT_EQ(Game(), files);
}

TEST_F(GameUpdateTest, AReleaseThatAnotherKeyHasSignedInstallsNothing) {
    ASSERT_OK_AND_ASSIGN(const Publish::SigningKey otherKey, Publish::SigningKey::Generate(1024));
    // The options hold just a pointer, so the key has to outlive the call to Publish.
    cdn.options.key = &otherKey;
    cdn.Publish(files);
    Start();
    Patch();
    EXPECT_THAT(NotificationIds(), ElementsAre("UnspecifiedError"));

    // Here the plug-in's own key can't be loaded, whereas above a valid key didn't match the
    // signature. Neither case may write a game file.
    deployment.manifestKey = "no key";
    Start();
    Patch();
    EXPECT_TRUE(Logged("Patcher: Error loading manifest verification key"));
    EXPECT_THAT(Game(), IsEmpty());
}

TEST_F(GameUpdateTest, AnInvalidRootIsNeitherVerifiedNorPatched) {
    cdn.Publish(files);
    SetCommandLine({"--game-deploy-path=/"});
    Start();
    EXPECT_TRUE(Logged("Error verifying game install: Invalid install root"));
    Patch();
    EXPECT_THAT(NotificationIds(), ElementsAre("UnspecifiedError"));
    // The bad root is rejected before any download: apart from /live.json, nothing may be
    // requested.
    for (const ServedRequest& request : server.Requests()) EXPECT_EQ(request.target, "/live.json");
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
