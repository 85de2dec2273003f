#include "data/InstallLock.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "core/Files.h"
#include "core/NativePath.h"
#include "core/Ownership.h"
#include "tests/data/DiskFixture.h"

namespace Tarn::Testing {
namespace {

using InstallLockTest = DiskFileSystem;

// Two opens exclude each other within one process as between two, which the e2e tests show with real processes.
TEST_F(InstallLockTest, IsHeldByOneAtATimeAndItsFileStays) {
    const std::string path = dir / "Game.db-lock";
    {
        ASSERT_OK_AND_ASSIGN(const InstallLock held, InstallLock::Take(path));
        EXPECT_FAILS(InstallLock::Take(path), FailureCode::FileLocked, "Another run holds the install");
        EXPECT_FAILS(InstallLock::Take(path), FailureCode::FileLocked, "Another run holds the install");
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
    EXPECT_FAILS(InstallLock::Take(dir / "lockfile"), FailureCode::FileLocked, "Another run holds the install");
    EXPECT_FALSE(fs.GetAttributes(dir / "lockfile").ValueOr().IsSymlink());
    EXPECT_EQ(ReadTestFile(dir / "elsewhere"), "theirs");
    // Nor is a dangling one followed, which an open that follows links would create its target for.
    ASSERT_OK(fs.CreateSymlink(dir / "dangling", "made"));
    ASSERT_OK_AND_ASSIGN(const InstallLock other, InstallLock::Take(dir / "dangling"));
    EXPECT_FALSE(IsFile(dir / "made"));
}

// Two takers that both find a link at the name. The first replaces it and holds the lock; the second goes on only once
// the first holds it, and must find the first's file there and be refused, not delete it and lock a file of its own.
// Of takers that race freely, one holds the lock each round. Two opens exclude each other in one process as in two.
TEST_F(InstallLockTest, OfTakersThatFindALinkAtItsNameOneHoldsIt) {
    const std::string path = dir / "lockfile";
    const auto placeLink = [&] {
        EXPECT_OK(fs.DeletePath(path));
        return fs.CreateSymlink(path, "elsewhere").Ok() && fs.GetAttributes(path).ValueOr().IsSymlink();
    };
    if (!placeLink()) GTEST_SKIP() << "Symbolic links are not available";

    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(placeLink());
        std::latch bothFound(2);
        std::promise<void> firstHolds;
        const auto once = [](auto step) {
            return [step, called = false]() mutable {
                if (!std::exchange(called, true)) step();
            };
        };
        auto first = std::async(std::launch::async, [&] {
            Maybe<InstallLock> lock = InstallLock::Take(path, once([&] { bothFound.arrive_and_wait(); }));
            firstHolds.set_value();
            return lock;
        });
        const Maybe<InstallLock> second = InstallLock::Take(path, once([&] {
                                                                bothFound.arrive_and_wait();
                                                                firstHolds.get_future().wait();
                                                            }));
        const Maybe<InstallLock> held = first.get();
        ASSERT_OK(held) << "round " << round;
        ASSERT_TRUE(FailedWith(second, FailureCode::FileLocked, "Another run holds the install")) << "round " << round;
        ASSERT_TRUE(FailedWith(InstallLock::Take(path), FailureCode::FileLocked, "Another run holds the install"))
            << "round " << round;
    }

    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(placeLink());
        std::latch start(4);
        std::vector<std::future<Maybe<InstallLock>>> takers;
        for (int taker = 0; taker < 4; ++taker) {
            takers.push_back(std::async(std::launch::async, [&] {
                start.arrive_and_wait();
                return InstallLock::Take(path);
            }));
        }
        std::vector<Maybe<InstallLock>> locks;
        for (auto& taker : takers) locks.push_back(taker.get());
        ASSERT_EQ(std::ranges::count_if(locks, [](const auto& lock) { return lock.Ok(); }), 1) << "round " << round;
        ASSERT_TRUE(FailedWith(InstallLock::Take(path), FailureCode::FileLocked, "Another run holds the install"))
            << "round " << round;
    }
}

// A lock needs only a handle that reads, so a lock file that this user may not write still holds the install. The end
// to end tests take that right away from a user who has it.
TEST_F(InstallLockTest, AFileThatItMayOnlyReadStillHoldsIt) {
    const std::filesystem::path path = NativePath(dir / "lockfile");
    WriteTestFile(dir / "lockfile", "");
    using std::filesystem::perms;
    const perms writable = perms::owner_write | perms::group_write | perms::others_write;
    std::filesystem::permissions(path, writable, std::filesystem::perm_options::remove);
    const ScopeExit restore([&] { std::filesystem::permissions(path, writable, std::filesystem::perm_options::add); });
    if (OpenFileUtf8(dir / "lockfile", "r+")) GTEST_SKIP() << "This user may write a read-only file";

    ASSERT_OK_AND_ASSIGN(const InstallLock held, InstallLock::Take(dir / "lockfile"));
    EXPECT_FAILS(InstallLock::Take(dir / "lockfile"), FailureCode::FileLocked, "Another run holds the install");
}

// A second name of the lock file goes as a link does, and the file under the other name stays as it was.
TEST_F(InstallLockTest, AHardLinkInItsPlaceIsReplaced) {
    WriteTestFile(dir / "elsewhere", "theirs");
    std::error_code error;
    std::filesystem::create_hard_link(NativePath(dir / "elsewhere"), NativePath(dir / "lockfile"), error);
    if (error || std::filesystem::hard_link_count(NativePath(dir / "lockfile")) != 2) {
        GTEST_SKIP() << "Hard links are not available or not counted";
    }
    ASSERT_OK_AND_ASSIGN(const InstallLock held, InstallLock::Take(dir / "lockfile"));
    EXPECT_FAILS(InstallLock::Take(dir / "lockfile"), FailureCode::FileLocked, "Another run holds the install");
    EXPECT_EQ(std::filesystem::hard_link_count(NativePath(dir / "elsewhere")), 1u);
    EXPECT_EQ(ReadTestFile(dir / "elsewhere"), "theirs");
}

}  // namespace
}  // namespace Tarn::Testing
