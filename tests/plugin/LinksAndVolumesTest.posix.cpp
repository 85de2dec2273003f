/*
 * Runs the migration against real symbolic links and a real second volume. The first test replaces
 * one folder of the legacy layout at a time by a link to a folder outside and expects nothing
 * there to change. The second puts the game folder on another volume, where a rename cannot work
 * and files have to be copied and then deleted.
 */
#include <sys/stat.h>

#include <filesystem>

#include "core/Ownership.h"
#include "core/Process.h"
#include "tests/plugin/LegacyInstall.h"
#include "tests/support/Assertions.h"

namespace Tarn::Testing {
namespace {

namespace fs = std::filesystem;

const std::string kDeploy = LegacyInstall::kDeploy;

TEST(MigrateSiloInstall, FollowsNoLinkAtAnyLevel) {
    // Each link leads to a folder that the migration would empty if it were really there.
    const std::pair<std::string, std::string> linksAndFiles[] = {
        {"SILO", kDeploy + "a"},
        {"SILO/projects", "qel_game_client/a"},
        {"SILO/projects/qel_game_client", "a"},
        {"SILO/projects/qel_patcher", "a"},
        {"SILO/solutions/qel_game_client_sln", "deploy/a"},
        {"SILO/" + kDeploy + "DATA", "a"},
        {"Logs", "patcher logs/a"},
        {"Logs/patcher logs", "a"},
        {"Logs/patcher logs/2015", "a"},
    };
    for (const auto& [link, file] : linksAndFiles) {
        SCOPED_TRACE(link);
        LegacyInstall install({});
        const std::string outside = install.directory / "outside";
        WriteTestFile(outside + "/" + file, "the user's");
        // Just the parents are created, because the link itself needs a free name.
        fs::create_directories(fs::path(install.root + "/" + link).parent_path());
        fs::create_symlink(outside, install.root + "/" + link);

        EXPECT_EQ(install.Migrate().earliestWriteTime, std::nullopt);
        EXPECT_EQ(ReadTree(outside), (FileTree{{file, "the user's"}}));
        EXPECT_FALSE(fs::exists(install.paths.game));
    }
}

dev_t VolumeOf(const std::string& path) {
    // If stat fails, the zeroed status makes the volume 0.
    struct stat status = {};
    stat(path.c_str(), &status);
    return status.st_dev;
}

TEST(MigrateSiloInstall, CopiesToAnotherVolumeAndDeletesOnlyWhatArrived) {
    LegacyInstall install({{kDeploy + "DATA/x.bin", "x"}, {kDeploy + "stuck", "precious"}});
    if (!fs::exists("/dev/shm") || VolumeOf("/dev/shm") == VolumeOf(install.root)) GTEST_SKIP() << "No second volume";
    // The process ID keeps runs at the same time apart.
    install.paths.game = "/dev/shm/qel-game-" + std::to_string(CurrentProcessId());
    // The folder is outside the fixture's temporary directory, so it needs its own removal.
    const ScopeExit removeGame([&] { fs::remove_all(install.paths.game); });
    // A non-empty folder in place of "stuck" makes that one move fail, so its source must stay.
    WriteTree(install.paths.game, {{"DATA/x.bin", "replaced"}, {"stuck/in the way", ""}});

    EXPECT_EQ(install.Migrate().failedMoves, 1u);
    EXPECT_EQ(ReadTree(install.paths.game), (FileTree{{"DATA/x.bin", "x"}, {"stuck/in the way", ""}}));
    EXPECT_EQ(ReadTree(install.paths.legacyRoot), (FileTree{{kDeploy + "stuck", "precious"}}));
}

}  // namespace
}  // namespace Tarn::Testing
