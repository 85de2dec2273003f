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

// A link at the name is replaced by the lock file, and what it led to stays as it was.
TEST_F(InstallLockTest, ALinkInItsPlaceIsReplacedNotFollowed) {
    WriteTestFile(dir / "elsewhere", "theirs");
    if (!fs.CreateSymlink(dir / "lockfile", "elsewhere") || !IsFile(dir / "lockfile")) {
        ASSERT_TRUE(dir.Path()[1] == ':');
        GTEST_SKIP() << "Symbolic links are not available";
    }
    ASSERT_OK_AND_ASSIGN(const InstallLock held, InstallLock::Take(dir / "lockfile"));
    EXPECT_FAILS(InstallLock::Take(dir / "lockfile"), FailureCode::FileLocked, "database is locked");
    EXPECT_FALSE(fs.GetAttributes(dir / "lockfile").ValueOr().IsSymlink());
    EXPECT_EQ(ReadTestFile(dir / "elsewhere"), "theirs");
    // Nor is a dangling one followed, which an open that follows links would create its target for.
    ASSERT_OK(fs.CreateSymlink(dir / "dangling", "made"));
    ASSERT_OK_AND_ASSIGN(const InstallLock other, InstallLock::Take(dir / "dangling"));
    EXPECT_FALSE(IsFile(dir / "made"));
}

}  // namespace
}  // namespace Tarn::Testing
