// The migration as the host sees it.
#include "core/Files.h"
#include "tests/plugin/HasFields.h"
#include "tests/plugin/LegacyInstall.h"
#include "tests/plugin/PatcherFixture.h"

namespace Tarn::Client::QelPatch {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class PatcherMigrationTest : public PatcherFixture {
protected:
    void PublishAndDeploy(const FileTree& files) {
        cdn.Publish(files);
        WriteTree(deploy, files);
    }

    // The migration stays in the running state until the host runs its jobs again.
    void StartMigration() {
        Load();
        // The check ends before the window is shown, so the action seen below is the migration's.
        Check();
        host.Call({.method = HostMethod::Put, .url = "/qel-patch/v1/ux", .body = R"({"visible": true})"});
        host.jobs.RunDueJobs();
        // A failed ASSERT leaves only this helper; the test that called it runs on.
        ASSERT_EQ(State(), "Migrating");
    }

    const std::string deploy = install / "SILO/" + LegacyInstall::kDeploy;
};

TEST_F(PatcherMigrationTest, TheUpdateThatFollowsAdoptsTheMovedFiles) {
    const FileTree files = {{"Qelric.exe", RandomBytes(3000, 1)}, {"DATA/map.bin", RandomBytes(30'000, 2)}};
    PublishAndDeploy(files);
    StartMigration();
    // Both requests are accepted during the migration, as Post checks, but neither leads to an
    // update: the state afterwards is still "update available".
    Post("start-patching-request");
    Post("partial-repair-request");
    Settle();
    EXPECT_EQ(ReadTree(install / "Game"), files);
    EXPECT_THAT(ReadTree(install / "SILO"), IsEmpty());
    EXPECT_EQ(InstallSetting("patcher/game_migrated"), "true");
    EXPECT_EQ(State(), "update available");
    EXPECT_FALSE(Logged("Starting game update"));

    Patch();
    EXPECT_EQ(State(), "up to date");
    EXPECT_EQ(ReadTree(install / "Game"), files);
    // The moved files already have the release's content, so the update fetches no bundle.
    for (const ServedRequest& request : server.Requests()) EXPECT_FALSE(request.target.starts_with("/bundles/"));

    host.Shutdown();
    EXPECT_THAT(TelemetryWith("operation_type", "migration"),
                ElementsAre(HasFields({{"patcher", "chunking"}, {"success", "success"}, {"moved_files", "2"}})));
    EXPECT_THAT(TelemetryWith("operation_type", "verification"), IsEmpty());
}

TEST_F(PatcherMigrationTest, ShutDownMidwayLosesNoFileAndTheNextStartFinishes) {
    FileTree files;
    // There are enough files that the shutdown should come before the last one is moved. Each has
    // its own seed, so that a mix-up would show.
    for (int i = 0; i < 400; ++i) files["DATA/" + std::to_string(i)] = RandomBytes(20, i);
    PublishAndDeploy(files);
    StartMigration();
    ASSERT_TRUE(Eventually([&] { return IsFile(install / "Game/DATA/0"); }));
    host.Shutdown();

    FileTree found = ReadTree(install / "Game");
    // Each file must be whole in one place or the other. Where both have it, merge keeps the entry
    // from the game's directory, so that copy is the one compared.
    found.merge(ReadTree(deploy));
    EXPECT_EQ(found, files);
    EXPECT_EQ(InstallSetting("patcher/game_migrated"), "null");
    EXPECT_THAT(TelemetryWith("operation_type", "migration"), testing::SizeIs(1));

    Start();
    EXPECT_EQ(ReadTree(install / "Game"), files);
    EXPECT_EQ(InstallSetting("patcher/game_migrated"), "true");
}

TEST_F(PatcherMigrationTest, NothingMovesUnlessTheHostIsCheckingAndTheGamesPatcherIsOn) {
    PublishAndDeploy({{"Qelric.exe", "game"}});
    Load();
    // No check has been asked for, so the install is verified but not migrated.
    host.jobs.Advance(11);
    ASSERT_TRUE(Logged("Verifying game install"));

    // Leaving out game_patcher turns the game's patcher off; this time the host does check.
    SetSystemSetting("region_data/NA/patcher", R"({"patchline": "live", "client_patcher": "chunking"})");
    Start();
    EXPECT_FALSE(Logged("SILO game migration"));
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
