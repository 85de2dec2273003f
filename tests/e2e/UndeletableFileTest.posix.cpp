// qel-host on an install where a file that the release drops can't be deleted for a while: it is immutable, its folder
// is, or the game is mounted read-only, as a disk that the system has remounted after errors is.

#include <gmock/gmock.h>

#include <filesystem>

#include "core/Files.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

std::string Quoted(const std::string& text) { return '"' + text + '"'; }

const FileTree kBefore = {{"game.bin", RandomBytes(20'000, 1)},
                          {"data/kept.bin", RandomBytes(5'000, 2)},
                          {"data/dropped.bin", RandomBytes(5'000, 3)}};

FileTree After() {
    FileTree after = kBefore;
    after.erase("data/dropped.bin");
    return after;
}

// The failed run took the file out of the patch database before its deletion failed, and so it passed for the
// player's own: once it could be deleted, each later run ended "Up to date" and left it for good. Its rows now stay
// until it is gone, and the next run deletes it, be that an update or a repair.
class UndeletableFileTest : public testing::Test {
protected:
    HostRun Host(const std::string& command) const {
        return RunProgram("qel-host", {"--install", install, "--channel", cdn.Url(), command}, scratch / "run");
    }

    // Installs the release with the file, and publishes the one without it.
    void Install() {
        cdn.Publish(kBefore);
        ASSERT_TRUE(EndedWith(Host("update"), 0, "Up to date"));
        cdn.Publish(After());
    }

    // After the update that failed to delete the file, which can be deleted now.
    void ExpectTheNextRunToDeleteIt(const HostRun& failed, const std::string& next) const {
        EXPECT_TRUE(EndedWith(failed, 1, "Error deleting extra file "));
        EXPECT_TRUE(IsFile(game + "/data/dropped.bin"));
        EXPECT_TRUE(EndedWith(Host("check"), 2, "An update is needed"));
        EXPECT_TRUE(EndedWith(Host(next), 0, "Up to date"));
        EXPECT_EQ(ReadTree(game), After());
        EXPECT_TRUE(EndedWith(Host("check"), 0, "Up to date"));
    }

    const TempDirectory scratch;
    ServedCdn cdn;
    const std::string install = scratch / "install";
    const std::string game = install + "/Game";
};

TEST_F(UndeletableFileTest, AnImmutableFileOrFolder) {
    for (const char* immutable : {"data/dropped.bin", "data"}) {
        for (const char* next : {"update", "repair"}) {
            SCOPED_TRACE(std::string(immutable) + " immutable, then " + next);
            std::filesystem::remove_all(install);
            Install();
            HostRun failed;
            {
                const ImmutableMark mark(game + "/" + immutable);
                if (!mark.IsSet()) GTEST_SKIP() << "This file system has no immutable files";
                failed = Host("update");
            }
            ExpectTheNextRunToDeleteIt(failed, next);
        }
    }
}

// The mount goes with the namespace, as the shell in it ends.
TEST_F(UndeletableFileTest, AGameMountedReadOnly) {
    if (!CanMakeMountNamespace()) GTEST_SKIP() << kNoMountNamespace;
    for (const char* next : {"update", "repair"}) {
        SCOPED_TRACE(std::string("then ") + next);
        std::filesystem::remove_all(install);
        Install();
        const std::string update = Quoted(ProgramDirectory() + "/qel-host") + " --install " + Quoted(install) +
                                   " --channel " + Quoted(cdn.Url()) + " update >" + Quoted(scratch / "out") + " 2>" +
                                   Quoted(scratch / "errors") + "; echo $? >" + Quoted(scratch / "status");
        const std::string inside = "mount --bind " + Quoted(game) + " " + Quoted(game) +
                                   " && mount -o remount,bind,ro " + Quoted(game) + " && { " + update + "; }";
        ASSERT_EQ(RunInShell("unshare --mount --propagation private sh -c '" + inside + "'"), 0);
        const HostRun failed = {std::stoi(ReadTestFile(scratch / "status")), ReadTestFile(scratch / "out"),
                                ReadTestFile(scratch / "errors")};
        ExpectTheNextRunToDeleteIt(failed, next);
    }
}

}  // namespace
}  // namespace Tarn::Testing
