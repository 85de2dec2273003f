// qel-host on paths that Windows reads otherwise from one call to the next: each is refused before anything is made,
// where elsewhere its names are folders like any other.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <tuple>

#include "core/NativePath.h"
#include "core/Process.h"
#include "core/Strings.h"
#include "data/PatchDiskFileSystem.h"
#include "data/Path.h"
#include "tests/e2e/DriveShare.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/Assertions.h"
#include "tests/support/ServerPlatform.h"
#include "tests/support/TestData.h"
#include "tools/host/PluginLibrary.h"
#include "tools/host/command/HostSetup.h"

namespace Tarn::Testing {
namespace {

// Windows keeps a trailing "." or " " of a name only in the long form, which every call of the programs takes, but
// the working directory is set by a plain path, which drops it; and it reads a device's name as the device in plain
// paths. So each of these names would be a folder that the run makes and then can't enter or load from.
class HostPathsTest : public testing::Test {
protected:
    void SetUp() override { cdn.Publish(game); }

    // What an old run made by such names goes in the form that Windows takes as it stands, before the temporary folder
    // is removed by plain paths, which would find other names.
    void TearDown() override {
        std::vector<std::string> paths = fs.ListDirectoryPaths(scratch.Path(), true, true, nullptr).ValueOr();
        std::ranges::sort(paths, std::greater());  // what lies inside a folder comes before it
        for (const std::string& path : paths) std::ignore = fs.DeletePath(scratch / path);
    }

    // As they are on disk.
    std::vector<std::string> Names(const std::string& directory) {
        std::vector<std::string> found = fs.ListDirectoryPaths(directory, true, false, nullptr).ValueOr();
        std::ranges::sort(found);
        return found;
    }

    HostRun Update(const std::string& install, const std::vector<std::string>& more) const {
        std::vector<std::string> arguments = {"--install", install, "--channel", cdn.Url(), "update"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return RunProgram("qel-host", arguments, scratch / "run");
    }

    bool IsWindows() const { return !scratch.Path().starts_with('/'); }

    const TempDirectory scratch;
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(5'000, 1)}};
    PatchDiskFileSystem fs;
    const std::vector<std::string> programs = Names(ProgramDirectory());
};

TEST_F(HostPathsTest, AnInstallWithANameThatWindowsReadsOtherwiseIsRefusedBeforeAnythingIsMade) {
    std::vector<std::string> typed = {"mid../inst",   "mid ./inst",  "mid. /inst", "nul/inst",
                                      "nul./inst",    "NUL .x/inst", "aux/inst",   "com1.txt/inst",
                                      "CONOUT$/inst", "lpt9/inst",   "a/nul/inst"};
    for (int number = 0; const std::string& each : typed) {
        SCOPED_TRACE("\"" + each + "\"");
        const std::string parent = scratch / ("case " + std::to_string(number++));
        std::filesystem::create_directories(NativePath(parent));
        const HostRun run = Update(parent + "/" + each, {});
        if (IsWindows()) {
            EXPECT_TRUE(EndedWith(run, 1, "Windows takes no file or folder by the name"));
            EXPECT_THAT(Names(parent), testing::IsEmpty());
        } else {
            EXPECT_TRUE(EndedWith(run, 0, "Up to date"));
            EXPECT_TRUE(ReadTree(parent + "/" + each + "/Game") == game);
        }
    }
    if (IsWindows()) {
        // The long form keeps a trailing dot as it stands, and the working directory can't be set to it.
        const std::string parent = scratch / "long form";
        std::filesystem::create_directories(NativePath(parent));
        std::string path = R"(\\?\)" + parent + "/inst.";
        std::ranges::replace(path, '/', '\\');
        EXPECT_TRUE(EndedWith(Update(path, {}), 1, "Windows takes no file or folder by the name \"inst.\""));
        EXPECT_THAT(Names(parent), testing::IsEmpty());
    }
    EXPECT_EQ(Names(ProgramDirectory()), programs);
}

TEST_F(HostPathsTest, AGamePathWithANameThatWindowsReadsOtherwiseIsRefusedBeforeAnythingIsMadeThere) {
    for (int number = 0; const std::string each : {"nul/game", "mid../game", "com1.txt/game"}) {
        SCOPED_TRACE("\"" + each + "\"");
        const std::string parent = scratch / ("case " + std::to_string(number++));
        const HostRun run = Update(parent + "/install", {"--", "--game-deploy-path=" + parent + "/" + each});
        if (IsWindows()) {
            EXPECT_TRUE(EndedWith(run, 1, "Invalid install root"));
            EXPECT_TRUE(EndedWith(run, 1, "Windows takes no file or folder by the name"));
            EXPECT_THAT(Names(parent), testing::ElementsAre("install"));
            EXPECT_THAT(ReadTree(parent + "/install/Game"), testing::IsEmpty());
        } else {
            EXPECT_TRUE(EndedWith(run, 0, "Up to date"));
            EXPECT_TRUE(ReadTree(parent + "/" + each) == game);
        }
    }
    EXPECT_EQ(Names(ProgramDirectory()), programs);
}

// Windows read "C:" as the current folder of drive C:, which the host makes the install's, so the game landed in the
// install beside Game.db, lockfile and patchline.json; "C:game" and "\\game" named whatever folder of the drive, or
// whatever drive, was current, and elsewhere "game" the folder below the install. Each is refused before anything is
// written.
TEST_F(HostPathsTest, AGamePathThatNamesNoFolderByItselfIsRefusedBeforeAnythingIsWritten) {
    const std::string parent = scratch / "deploy";
    std::vector<std::string> typed = {"game", "./game", "../game"};
    if (IsWindows()) {
        const std::string drive = parent.substr(0, 2);
        typed.insert(typed.end(), {drive, drive + "game", drive + "..\\game", parent.substr(2) + "\\game"});
    }
    for (int number = 0; const std::string& each : typed) {
        SCOPED_TRACE(each);
        const HostRun run =
            Update(parent + "/install" + std::to_string(number++), {"--", "--game-deploy-path=" + each});
        EXPECT_TRUE(EndedWith(run, 1, "Invalid install root " + each));
        EXPECT_THAT(run.errors, testing::HasSubstr("\"" + each + "\" is no absolute path"));
        for (const auto& [path, contents] : ReadTree(parent)) EXPECT_FALSE(path.ends_with("game.bin")) << path;
        EXPECT_THAT(Names(parent), testing::Each(testing::StartsWith("install")));
    }
    EXPECT_EQ(Names(ProgramDirectory()), programs);
}

// The check of the game's folder read the path as typed: the long form, the device form and the short name of Program
// Files passed it, and so did a share or a Wine drive that leads to it, and the update installed there; the same
// spellings of a drive's root failed later on, or installed there too. Each spelling is the one folder, known by what
// it is, and is refused before anything is written there.
TEST_F(HostPathsTest, EverySpellingOfADriveRootOrOfProgramFilesIsRefusedAsAGamesFolder) {
    const char* programFiles = std::getenv("ProgramFiles");
    if (!IsWindows() || !programFiles) GTEST_SKIP() << "Drives and Program Files are Windows's";
    const std::string folder = programFiles;  // "C:\Program Files"
    ASSERT_TRUE(folder.starts_with("C:\\"));
    const std::string below = folder.substr(3);
    const DriveShare share;
    const std::string server = share.Server();
    const std::string wineDrive = WineDriveOfC();

    std::vector<std::string> spellings = {
        "C:\\",
        R"(\\?\C:\)",
        R"(\\?\C:)",
        R"(\\.\C:\)",
        R"(\\.\C:)",
        "//./C:/",
        R"(\\?\)" + folder,
        R"(\\.\)" + folder,
        "//./C:/" + below,
        R"(\\)" + server + R"(\C$)",
        R"(\\)" + server + R"(\C$\)" + below,
        R"(\\?\UNC\)" + server + R"(\C$\)" + below,
        "//" + server + "/C$/" + below,
        wineDrive,
        wineDrive + "\\" + below,
    };
    if (const std::string shortName = ShortNameOf(folder); !shortName.empty()) spellings.push_back("C:\\" + shortName);
    const auto installed = [&](const std::string& root) { return fs.PathExists(root + "/game.bin").ValueOr(true); };
    for (int number = 0; const std::string& each : spellings) {
        SCOPED_TRACE(each);
        const std::string install = scratch / ("install " + std::to_string(number++));
        // The command line reads a backslash before the closing quote as a quote of its own, and two as one.
        const std::string typed = each.ends_with('\\') ? each + '\\' : each;
        EXPECT_TRUE(EndedWith(Update(install, {"--", "--game-deploy-path=" + typed}), 1, "Invalid install root"));
        for (const std::string& root : {folder, std::string("C:")}) {
            EXPECT_FALSE(installed(root)) << root;
            std::ignore = fs.DeletePath(root + "/game.bin");  // should an old build have put it there
        }
    }
}

// "C:\\" was refused as a path with no separator after its drive, as though it were "C:", and the long form and a
// share of a drive's root with no reason; on Linux "/" and an empty path with neither the path nor the reason. Each
// refusal names the path as typed, and what it is.
TEST_F(HostPathsTest, ARefusedGamesFolderIsNamedAsTypedWithWhatItIs) {
    std::optional<DriveShare> share;
    std::vector<std::pair<std::string, std::string>> cases = {{"", "Invalid install root: the path is empty"}};
    constexpr std::string_view kDrive = ": it is the root of a drive, which holds far more than the product";
    if (IsWindows()) {
        share.emplace();
        const std::string server = share->Server();
        for (const std::string typed : {"C:\\", "Z:/", "C:\\users\\..", R"(\\?\C:\)", R"(\\.\C:)"}) {
            cases.emplace_back(typed, "Invalid install root " + typed + std::string(kDrive));
        }
        for (const std::string& typed : {R"(\\)" + server + R"(\C$)", R"(\\?\UNC\)" + server + R"(\C$\)"}) {
            cases.emplace_back(typed,
                               "Invalid install root " + typed +
                                   ": it is the root of a volume or a share, which holds far more than the product");
        }
    } else {
        for (const std::string typed : {"/", "//", "/tmp/..", "/."}) {
            cases.emplace_back(typed, "Invalid install root " + typed +
                                          ": it is the root of the file system, which holds far more than the product");
        }
    }
    for (int number = 0; const auto& [typed, text] : cases) {
        SCOPED_TRACE(typed);
        const std::string install = scratch / ("install " + std::to_string(number++));
        // The command line reads a backslash before the closing quote as a quote of its own, and two as one.
        const std::string quoted = typed.ends_with('\\') ? typed + '\\' : typed;
        EXPECT_TRUE(
            EndedWith(Update(install, {"--", "--game-deploy-path=" + quoted}), 1, "The update failed: " + text));
        EXPECT_THAT(Names(install), testing::Not(testing::Contains("Game")));
    }
}

// Windows reads "pl.." as "pl.", which a plain path reaches as "pl": the run loads the file that it names, or none.
TEST_F(HostPathsTest, APlugInIsLoadedFromTheFolderNamedOrNotAtAll) {
    const std::string plugin = StandIn::PluginFileName(StandIn::kPatcherName);
    const auto copyPlugIn = [&](const std::string& folder) {
        ASSERT_OK(fs.CreateDirectories(scratch / folder));
        std::filesystem::copy_file(NativePath(ProgramDirectory() + "/" + plugin),
                                   NativePath(scratch / (folder + "/" + plugin)));
    };
    copyPlugIn("pl");
    if (!IsWindows()) copyPlugIn("pl..");
    const HostRun run = Update(scratch / "install", {"--plugin", scratch / ("pl../" + plugin)});
    if (IsWindows()) {
        EXPECT_TRUE(EndedWith(run, 1, "Windows takes no file or folder by the name \"pl.\""));
        EXPECT_THAT(Names(scratch.Path()), testing::ElementsAre("pl", "run.errors", "run.out"));
    } else {
        EXPECT_TRUE(EndedWith(run, 0, "Up to date"));
    }
    EXPECT_EQ(Names(ProgramDirectory()), programs);
}

// Windows adds ".dll" to a library's name that has no extension: the run loads the file named all the same, and not
// the one with ".dll" beside it.
TEST_F(HostPathsTest, APlugInWithoutAnExtensionIsTheFileNamed) {
    const std::string plugin = ProgramDirectory() + "/" + StandIn::PluginFileName(StandIn::kPatcherName);
    std::filesystem::copy_file(NativePath(plugin), NativePath(scratch / "plugfile"));
    EXPECT_TRUE(EndedWith(Update(scratch / "install", {"--plugin", scratch / "plugfile"}), 0, "Up to date"));

    WriteTestFile(scratch / "other/plugfile", "no library");
    std::filesystem::copy_file(NativePath(plugin),
                               NativePath(scratch / ("other/" + StandIn::PluginFileName("plugfile"))));
    EXPECT_TRUE(
        EndedWith(Update(scratch / "other install", {"--plugin", scratch / "other/plugfile"}), 1, "Couldn't load"));
}

}  // namespace
}  // namespace Tarn::Testing
