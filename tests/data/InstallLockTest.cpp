#include "data/InstallLock.h"

#include "core/Files.h"
#include "tests/data/DiskFixture.h"

namespace Tarn::Testing {
namespace {

using InstallLockTest = DiskFileSystem;

// Two opens exclude each other within one process as between two, which the e2e tests show with real processes.
TEST_F(InstallLockTest, IsHeldByOneAtATimeAndItsFileStays) {
    const std::string path = dir / "Game.db-lock";
    {
        ASSERT_OK_AND_ASSIGN(const InstallLock held, InstallLock::Take(path));
        EXPECT_FAILS(InstallLock::Take(path), FailureCode::FileLocked, "database is locked");
        EXPECT_FAILS(InstallLock::Take(path), FailureCode::FileLocked, "database is locked");
    }
    EXPECT_TRUE(IsFile(path));
    ASSERT_OK_AND_ASSIGN(InstallLock again, InstallLock::Take(path));
    InstallLock moved = std::move(again);
    EXPECT_FAILS(InstallLock::Take(path), FailureCode::FileLocked);
}

TEST_F(InstallLockTest, ALinkInItsPlaceIsNotFollowed) {
    WriteTestFile(dir / "elsewhere", "theirs");
    if (!fs.CreateSymlink(dir / "lockfile", "elsewhere") || !IsFile(dir / "lockfile")) {
        ASSERT_TRUE(dir.Path()[1] == ':');
        GTEST_SKIP() << "Symbolic links are not available";
    }
    EXPECT_FALSE(InstallLock::Take(dir / "lockfile"));
    EXPECT_EQ(ReadTestFile(dir / "elsewhere"), "theirs");
    // Nor is a dangling one, which an open that follows links would create its target for.
    ASSERT_OK(fs.CreateSymlink(dir / "dangling", "made"));
    EXPECT_FALSE(InstallLock::Take(dir / "dangling"));
    EXPECT_FALSE(IsFile(dir / "made"));
}

}  // namespace
}  // namespace Tarn::Testing
