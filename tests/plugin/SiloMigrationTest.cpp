#include "plugin/SiloMigration.h"

#include "sdk/InstallSettings.h"
#include "tests/plugin/LegacyInstall.h"
#include "tests/plugin/TelemetryFixture.h"

namespace Tarn::Testing {
namespace {

using namespace Client::QelPatch;

class SiloMigrationTest : public TelemetryTest {
protected:
    void Start(PatchLogger logger) {
        migration.emplace(plugin, plugin.GetScheduler(), telemetry, std::move(logger),
                          SiloMigration::Listener{[&] { shown.push_back(migration->DescribeProgress(SteadyNow())); },
                                                  [&] { finished = true; }});
        migration->StartSiloGameMigration(directories);
    }
    bool IsMarkedMigrated() const { return GetInstallSetting<bool>(plugin, "patcher/game_migrated").ValueOr(false); }

    const FileTree legacyFiles = {{LegacyInstall::kDeploy + "a", "a"}, {LegacyInstall::kDeploy + "b", "b"}};
    LegacyInstall install{legacyFiles};
    InstallDirectories directories = {install.root, install.root, install.paths.game, install.paths.logs};
    std::vector<Api::ComponentActionProgress> shown;
    bool finished = false;
    std::optional<SiloMigration> migration;
};

TEST_F(SiloMigrationTest, ShowsItsProgressAndIsMarkedOnlyWhenFinished) {
    // Progress is passed on only after a pause.
    Start({[](LogLevel, const FieldMap&, const std::string& text) {
        if (text.ends_with("/Game/a")) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }});
    EXPECT_TRUE(migration->IsRunning());
    EXPECT_FALSE(IsMarkedMigrated());

    ASSERT_TRUE(host.jobs.RunUntil([&] { return finished; }));
    EXPECT_FALSE(migration->IsRunning());
    EXPECT_TRUE(IsMarkedMigrated());
    EXPECT_THAT(shown.at(0).total, testing::FieldsAre(0, 0, 0));
    EXPECT_THAT(shown.at(1).total, testing::FieldsAre(1, 6, 0));
    EXPECT_EQ(shown.at(0).primaryWork, Api::ComponentStateWorkType::Disk);

    migration.reset();
    EXPECT_THAT(Sent(), ElementsAre(HasFields({{"success", "success"}, {"moved_files", "2"}})));
}

TEST_F(SiloMigrationTest, AnInstallThatIsMarkedIsLeftAlone) {
    SetInstallSetting(plugin, "patcher/game_migrated", true);
    Start({});
    EXPECT_FALSE(migration->IsRunning());
}

TEST_F(SiloMigrationTest, AnInstallWithoutALegacyGameIsMarkedAtOnce) {
    directories.install = install.directory / "new";
    Start({});
    EXPECT_FALSE(migration->IsRunning());
    EXPECT_TRUE(IsMarkedMigrated());
}

TEST_F(SiloMigrationTest, NothingMovesIntoARefusedRootOrIntoTheLegacyInstall) {
    // Should the check fail, there must be nothing to move into the machine's root.
    const LegacyInstall idle(FileTree{{"projects/qel_game_client/waste", ""}});
    directories.install = idle.root;
    for (const std::string& game : {std::string(), std::string("/"), idle.paths.legacyRoot + "/projects/x/deploy"}) {
        directories.game = game;
        Start(install.log.GetLogger());
        EXPECT_FALSE(migration->IsRunning() || IsMarkedMigrated()) << game;
    }
    EXPECT_THAT(install.log.Texts(), ElementsAre(HasSubstr("Invalid install root"), HasSubstr("Invalid install root"),
                                                 HasSubstr("inside the legacy install")));
}

}  // namespace
}  // namespace Tarn::Testing
