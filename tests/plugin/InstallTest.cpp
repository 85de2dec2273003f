/*
 * Checks how an install is located, which roots it may have, what a client update does about a
 * failed deletion, and how much disk space an update needs. The location and root checks work on
 * paths, with temporary folders where something must exist. The disk estimate has an order to
 * keep: an update must first leave a database behind, against which later manifests are measured.
 */
#include <cstdlib>
#include <filesystem>

#include "core/Files.h"
#include "core/NativePath.h"
#include "core/Process.h"
#include "core/Strings.h"
#include "plugin/SystemProbes.h"
#include "plugin/install/ClientFileSystems.h"
#include "plugin/install/InstallInspector.h"
#include "plugin/operation/RunUpdater.h"
#include "tests/plugin/PatcherFixture.h"
#include "tests/support/LogRecorder.h"

namespace Tarn::Client::QelPatch {
namespace {

// The legacy folders are matched in either case and at different depths: one path ends at the
// release "0.0.1", another goes two folders below the release "1".
TEST(InstallDirectoriesTest, TheInstallIsAboveALegacyReleasePathOfAnyDepth) {
    for (const char* below :
         {"", "/SILO/Projects/qelric_client/releases/0.0.1/deploy", "/silo/projects/qelric_client/releases/0.0.1",
          "/SILO/projects/qelric_client/releases/1/a/b"}) {
        const TempDirectory root;
        WriteTestFile(root.Path() + below + "/QelricClient.exe", "");
        const InstallDirectories directories = LocateInstall(root.Path() + below, std::nullopt);
        EXPECT_EQ(directories.install, root.Path());
        EXPECT_EQ(directories.game, root / "Game");
        EXPECT_THAT(directories.logs, testing::StartsWith(root / ""));
    }
}

// Without the client there, the executable's own folder becomes the install, and no game folder is
// assumed.
TEST(InstallDirectoriesTest, AWorkingDirectoryWithoutTheClientIsUsedForNothing) {
    const TempDirectory elsewhere;
    const InstallDirectories directories = LocateInstall(elsewhere.Path(), "");
    EXPECT_EQ(directories.install, GetParentPath(GetExecutablePath()));
    EXPECT_EQ(directories.logs, directories.install + "/Logs");
    EXPECT_EQ(directories.game, "");
}

TEST(InstallDirectoriesTest, RefusesRootsThatHoldMoreThanTheProduct) {
    // A path that names no folder by itself would be whatever folder is current when it is read.
    std::vector<std::string> refused = {"", "/", "\\", "/games/..", "../..", "Game", "./Game", "C:Game"};
    std::vector<std::string> taken = {"//server/share"};
    // Elsewhere "C:" is a folder's name like any other, and "/games" needs no drive.
    const bool hasDrives = !CurrentDirectoryPath().starts_with('/');
    for (const char* drive : {"C:", "c:/", "D:\\", "C:..\\Game"}) refused.emplace_back(drive);
    // With drives, a path such as "/games" depends on the current drive, so it joins the refused
    // ones.
    for (const char* path : {"/games", "\\games"}) (hasDrives ? refused : taken).emplace_back(path);
    (hasDrives ? taken : refused).emplace_back("D:/Games");
    // Lower case and a trailing separator check that neither hides the folder from the comparison.
    if (const char* programFiles = std::getenv("ProgramFiles")) refused.push_back(ToLowerCopy(programFiles) + "\\");
    // A link is the folder that it leads to.
    const TempDirectory links;
    std::error_code error;
    // The error code keeps a system that denies links from throwing; the case is then left out.
    std::filesystem::create_directory_symlink("/", NativePath(links / "root"), error);
    if (std::filesystem::is_symlink(NativePath(links / "root"), error)) refused.push_back(links / "root");
    for (const std::string& root : refused) {
        EXPECT_FAILS(CheckInstallRoot(root, "/games/qelric"), FailureCode::Unspecified, "Invalid install root") << root;
    }
    for (const std::string& root : taken) EXPECT_OK(CheckInstallRoot(root, "/games/qelric")) << root;
}

TEST(ClientFileSystemsTest, ADeletionThatFailsDuringAClientUpdateIsOnlyAWarning) {
    const TempDirectory directory;
    WriteTestFile(directory / "full/file", "");
    LogRecorder log;
    // The folder still holds a file, so its deletion fails, yet the caller gets success.
    EXPECT_OK(ClientUpdateFileSystem(log.GetLogger()).DeletePath(directory / "full"));
    EXPECT_THAT(log.Texts(), testing::ElementsAre(testing::StartsWith("Error deleting file during client update: ")));
}

TEST(DiskEstimateTest, CountsTheGrowthOfTheInstallAndForTheClientItsBundlesToo) {
    const TempDirectory root;
    const InstallDirectories directories = {.working = root.Path(), .install = root.Path(), .game = root / "Game"};
    TestCdn cdn;
    const auto estimate = [&](Component component, const FileTree& files) {
        WriteTestFile(directories.ManifestPath(component), ReadTestFile(cdn.Publish(files).manifestPath));
        return InstallInspector(component, directories, {}, "", {}).EstimateRequiredDiskBytes();
    };
    EXPECT_FALSE(estimate(Component::Game, {{"a", "1"}}).Ok()) << "there is no database";

    const TestRelease installed = cdn.Publish({{"a", RandomBytes(5000, 1)}, {"b", RandomBytes(1000, 2)}});
    ASSERT_OK(RunUpdater({Component::Game, directories, installed.manifestUrl}, TestDeployment(), {}, {}, nullptr));
    // Both components now start from the same 6000 installed bytes.
    WriteTestFile(directories.DatabasePath(Component::Client), ReadTestFile(directories.DatabasePath(Component::Game)));

    const FileTree grown = {{"a", RandomBytes(9000, 3)}};
    // From 6000 to 9000 bytes is a growth of 3000; the client adds about 9000 bytes of bundles,
    // hence at least 12,000.
    EXPECT_EQ(estimate(Component::Game, grown).ValueOr(), 3000u);
    EXPECT_GE(estimate(Component::Client, grown).ValueOr(), 12'000u);
    // A shrinking install needs nothing. The fallback of 1 keeps a failed estimate from passing as
    // 0.
    EXPECT_EQ(estimate(Component::Game, {{"b", RandomBytes(1000, 2)}}).ValueOr(1), 0u);
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
