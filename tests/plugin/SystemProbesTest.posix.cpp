#include "plugin/SystemProbes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "plugin/KillProcesses.h"
#include "tests/plugin/IdleProcess.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

using namespace Client::QelPatch;

TEST(PosixProbes, AFileThatTheUserMayNotModifyHasBrokenPermissions) {
    const TempDirectory dir;
    WriteTestFile(dir / "file", "");
    for (const auto& [mode, broken] : {std::pair(0600, false), {0466, true}, {0266, true}}) {
        ASSERT_EQ(chmod((dir / "file").c_str(), mode), 0);
        EXPECT_EQ(CheckFilePermissions(MakeFailure("Denied {path}", dir / "file"), {}), broken) << std::oct << mode;
    }
}

// In a process of its own, which may change its environment.
TEST(PosixProbes, AProxyVariableCountsUnlessItIsEmpty) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto probe = [](const char* value) {
        clearenv();
        setenv("https_proxy", value, 1);
        _exit(*GetProxyConfiguration());
    };
    EXPECT_EXIT(probe(""), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(probe("http://127.0.0.1:3128"), testing::ExitedWithCode(1), "");
}

TEST(PosixProcesses, AreMatchedThroughLinksButNotInAnotherCase) {
    const TempDirectory dir;
    const IdleProcess game(dir / "Game/Qelric.exe"), other(dir / "Game/QELRIC.EXE");
    ASSERT_EQ(symlink("Game", (dir / "Link").c_str()), 0);
    std::vector<uint64_t> killed;
    EXPECT_OK(KillGameProcesses(dir / "Link/Qelric.exe", {}, [&](const auto& ended) { killed.push_back(ended.pid); }));
    EXPECT_THAT(killed, testing::ElementsAre(game.Pid()));
}

}  // namespace
}  // namespace Tarn::Testing
