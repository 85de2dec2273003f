#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "core/Clock.h"
#include "core/Ownership.h"
#include "data/InstallLock.h"
#include "data/NativeFiles.h"
#include "data/posix/MountPoints.h"
#include "tests/data/DiskFixture.h"

namespace Tarn::Testing {
namespace {

TEST_F(DiskFileSystem, TheExecutableBitFollowsTheReadBits) {
    const std::string path = dir / "program";
    ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, path));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    for (const bool executable : {true, false}) {
        EXPECT_OK(file.SetPermissions(executable));
        EXPECT_EQ(static_cast<int>(std::filesystem::status(path).permissions()), executable ? 0750 : 0640);
        EXPECT_EQ(fs.GetAttributes(path).ValueOr().permissions, executable ? kExecutablePermission : 0);
    }
}

TEST_F(DiskFileSystem, TimesAreFileTimes) {
    WriteTestFile(dir / "file", "");
    const timespec times[] = {{0, 0}, {1'000'000'000, 123'456'789}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);
    EXPECT_EQ(fs.GetAttributes(dir / "file").ValueOr().lastWriteTime, kUnixEpochFileTime + 10'000'000'001'234'567);
}

// Made as nodes in the test's own folder, of the numbers of the system's full and zero devices. Nothing here may reach
// a node of the system's: an open for writing replaces a device at its name.
class DeviceNodes : public DiskFileSystem {
protected:
    void SetUp() override {
        if (mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0 ||
            mknod(zeros.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) {
            GTEST_SKIP() << "This user may not make a device node";
        }
    }

    bool IsDevice(const std::string& path) const {
        return std::filesystem::is_character_file(std::filesystem::symlink_status(path));
    }

    const std::string full = dir / "full";
    const std::string zeros = dir / "zeros";
};

TEST_F(DeviceNodes, AFullDiskIsNoDiskSpace) {
    const int descriptor = open(full.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const ScopeExit closed([&] { close(descriptor); });
    EXPECT_FAILS(fs.WriteAt(static_cast<FileHandle>(descriptor), 0, "x", 1), FailureCode::NoDiskSpace,
                 "Error writing 1 bytes at offset 0: ");
}

// A device at the name of a file that the program writes, such as its cache, took the bytes and gave back zeros. The
// name, or the second name of a node, or a link to one, makes way for a new file; the node stays as it was.
TEST_F(DeviceNodes, AreNeverOpenedForWritingButMakeWayForAFile) {
    const std::string linked = dir / "linked";
    const std::string symlinked = dir / "symlinked";
    ASSERT_EQ(link(zeros.c_str(), linked.c_str()), 0);
    ASSERT_EQ(symlink(full.c_str(), symlinked.c_str()), 0);
    for (const std::string& path : {zeros, linked, symlinked}) {
        SCOPED_TRACE(path);
        ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, path));
        EXPECT_OK(file.WriteAt(0, "x"));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_EQ(ReadTestFile(path), "x");
    }
    EXPECT_TRUE(IsDevice(full));
}

// The path in each context put the system's reason past the bound of a message, which cut it off.
TEST_F(DiskFileSystem, AFailureAtADeepPathKeepsItsReason) {
    std::string deep = dir.Path();
    while (deep.size() < 5000) deep += "/" + std::string(200, 'd');
    Maybe<FileHandle> opened = fs.OpenForWrite(deep + "/file");
    ASSERT_FALSE(opened.Ok());
    Failure failure = std::move(opened).GetFailure();
    AddFailureContext(failure, "Error opening target file {path}", deep);
    AddFailureContext(failure, "Error processing file {path}", deep);
    EXPECT_THAT(failure.Message(), testing::EndsWith("File name too long"));
}

TEST_F(DiskFileSystem, AWriteOfPiecesCutShortGoesOnWhereItStopped) {
    // Up to the file size limit the system writes what fits, and after it refuses.
    rlimit normal;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &normal), 0);
    rlimit limited = normal;
    limited.rlim_cur = 8;
    const auto handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ScopeExit restore([&] {
        setrlimit(RLIMIT_FSIZE, &normal);
        signal(SIGXFSZ, handler);
    });

    const std::string path = dir / "limited";
    ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, path));
    const std::string first(6, 'a'), second(6, 'b');
    const std::vector<std::string_view> pieces = {first, second};
    EXPECT_FAILS(file.WritePiecesAt(1, pieces), FailureCode::Unspecified,
                 "Error writing 5 bytes at offset 8: Error code 27: ");
    EXPECT_EQ(ReadTestFile(path), std::string("\0aaaaaab", 8));
}

TEST_F(DiskFileSystem, AListingCutShortByAnErrorFails) {
    WriteTestFile(dir / "only", "");
    // The next read of the directory finds a plain file behind its descriptor.
    const auto breakListing = [&](const DirectoryEntry&) {
        const int file = open((dir / "only").c_str(), O_RDONLY);
        for (const auto& descriptor : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            if (std::filesystem::equivalent(descriptor, dir.Path(), ignored)) {
                dup2(file, std::stoi(descriptor.path().filename()));
            }
        }
        close(file);
        return kSuccess;
    };
    const Maybe<void> listed = fs.ListDirectory(dir.Path(), breakListing, false);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.GetFailure().Message().starts_with("Error listing files in directory "));
}

// Someone who may write in the game folder swaps a read-only game file with a link to a private file of the user who
// repairs, over and over. Making the game file writable never changes the mode of the private file.
TEST_F(DiskFileSystem, AReadOnlyFileIsMadeWritableNeverThroughALinkThatTakesItsPlace) {
    const std::string secret = dir / "secret", file = dir / "game/file", link = dir / "game/link";
    WriteTestFile(secret, "theirs");
    WriteTestFile(file, "game");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);

    std::atomic<bool> done = false;
    std::thread swapper([&] {
        while (!done) renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    int opened = 0;
    for (int round = 0; round < 20'000; ++round) {
        const Maybe<std::optional<FileHandle>> handle = NativeFiles::OpenForWrite(file);
        if (!handle || !*handle) continue;
        ++opened;
        // The game file is read-only again for the next round.
        fchmod(static_cast<int>(**handle), 0444);
        NativeFiles::Close(**handle);
    }
    done = true;
    swapper.join();

    struct stat status {};
    ASSERT_EQ(stat(secret.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & ALLPERMS, 0600u);
    EXPECT_GT(opened, 0);
    EXPECT_EQ(ReadTestFile(secret), "theirs");
}

// An open of a FIFO for reading would wait for a writer, and a read for its bytes: neither holds a run.
TEST_F(DiskFileSystem, AFifoOpensForNoRead) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    auto opening = std::async(std::launch::async, [&] { return fs.OpenForRead(fifo); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        const int writer = open(fifo.c_str(), O_WRONLY);  // lets the open go on
        close(writer);
        FAIL() << "The open waited on the FIFO";
    }
    EXPECT_FAILS(opening.get(), FailureCode::CorruptData, "it is no regular file");
}

// Two processes find a link at the lock file's name. The first replaces it and takes the lock; the second goes on from
// there only once the first holds it, and must be refused. Each child reports on a pipe, and every wait is bounded.
TEST_F(DiskFileSystem, OfTwoProcessesThatFindALinkAtTheLockFilesNameOneHoldsIt) {
    const std::string path = dir / "lockfile";
    int found[2], results[2], go[2][2];
    ASSERT_EQ(pipe(found) | pipe(results) | pipe(go[0]) | pipe(go[1]), 0);
    const auto readWithin = [](int from) {
        pollfd ready = {.fd = from, .events = POLLIN};
        char byte = 0;
        return poll(&ready, 1, 10'000) == 1 && read(from, &byte, 1) == 1 ? byte : '?';
    };

    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(unlink(path.c_str()) == 0 || errno == ENOENT);
        ASSERT_EQ(symlink("elsewhere", path.c_str()), 0);
        pid_t children[2];
        for (int child = 0; child < 2; ++child) {
            children[child] = fork();
            if (children[child] != 0) continue;
            bool paused = false;
            const Maybe<InstallLock> lock = InstallLock::Take(path, [&] {
                if (std::exchange(paused, true)) return;
                char byte = 'f';
                std::ignore = write(found[1], &byte, 1);
                std::ignore = read(go[child][0], &byte, 1);
            });
            const char result = lock ? 'H' : lock.GetFailure().GetCode() == FailureCode::FileLocked ? 'R' : 'E';
            std::ignore = write(results[1], &result, 1);
            for (;;) pause();  // holding what it took, until it is killed
        }
        EXPECT_EQ(readWithin(found[0]), 'f') << "round " << round;
        EXPECT_EQ(readWithin(found[0]), 'f') << "round " << round;
        for (int child = 0; child < 2; ++child) {
            std::ignore = write(go[child][1], "g", 1);
            EXPECT_EQ(readWithin(results[0]), child == 0 ? 'H' : 'R') << "round " << round << ", child " << child;
        }
        for (const pid_t child : children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
}

// The install bound onto itself, and inside it a folder and a file of the same file system bound there, one at a name
// that the mount table spells with escapes, and a tmpfs, in a mount namespace of a child of the test's own. Each sign
// of a mount's root that the system gives tells the same mount points, from the root and from an open folder, as a
// listing asks; the device alone tells only the tmpfs, which is why it comes last.
TEST_F(DiskFileSystem, EachSignOfAMountTellsTheSameMountPoints) {
    using NativeFiles::MountSign;
    const std::string install = dir / "install";
    const std::string game = install + "/Game";
    const std::string escaped = game + "/bound \\ with\tescapes";
    std::filesystem::create_directories(dir / "source/sub");
    WriteTestFile(dir / "source file", "source");
    for (const std::string& folder : {game + "/plain", game + "/bound", escaped, game + "/tmpfs"}) {
        std::filesystem::create_directories(folder);
    }
    WriteTestFile(game + "/file", "");
    WriteTestFile(game + "/plain file", "");
    const struct {
        std::string path;
        std::string mounted;  // what is mounted there, in this order; empty for nothing
        bool root;
        bool ownDevice;
    } cases[] = {
        {install, install, true, false},
        {game + "/plain", "", false, false},
        {game + "/bound", dir / "source", true, false},
        {game + "/bound/sub", "", false, false},
        {escaped, dir / "source", true, false},
        {game + "/tmpfs", "tmpfs", true, true},
        {game + "/file", dir / "source file", true, false},
        {game + "/plain file", "", false, false},
    };
    const struct {
        MountSign sign;
        const char* name;
    } signs[] = {{MountSign::RootMark, "statx's mark"},
                 {MountSign::StatxMountId, "statx's mount ID"},
                 {MountSign::HandleMountId, "a handle's mount ID"},
                 {MountSign::MountTable, "the mount table"},
                 {MountSign::Device, "the device"}};
    constexpr int kNoNamespace = 77;

    // For each case, from the root and then from its folder, a 1 or a 0 for each sign.
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(answers[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(kNoNamespace);
        }
        for (const auto& [path, mounted, root, ownDevice] : cases) {
            const int made = mounted.empty()      ? 0
                             : mounted == "tmpfs" ? mount("qel-test", path.c_str(), "tmpfs", 0, nullptr)
                                                  : mount(mounted.c_str(), path.c_str(), nullptr, MS_BIND, nullptr);
            if (made != 0) _exit(1);
        }
        std::string found;
        for (const auto& [path, mounted, root, ownDevice] : cases) {
            struct stat status;
            const std::string folder = std::filesystem::path(path).parent_path();
            const std::string name = std::filesystem::path(path).filename();
            const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (lstat(path.c_str(), &status) != 0 || opened < 0) _exit(1);
            for (const auto& [directory, asked] : {std::pair(AT_FDCWD, path), std::pair(opened, name)}) {
                for (const auto& [sign, signName] : signs) {
                    found += NativeFiles::IsMountRoot(directory, asked.c_str(), status, sign) ? '1' : '0';
                }
            }
            close(opened);
        }
        _exit(write(answers[1], found.data(), found.size()) == static_cast<ssize_t>(found.size()) ? 0 : 1);
    }
    close(answers[1]);
    std::string found;
    char buffer[256];
    for (ssize_t got; (got = read(answers[0], buffer, sizeof buffer)) > 0;) found.append(buffer, got);
    close(answers[0]);
    int ending = 0;
    ASSERT_EQ(waitpid(child, &ending, 0), child);
    ASSERT_TRUE(WIFEXITED(ending));
    if (WEXITSTATUS(ending) == kNoNamespace) GTEST_SKIP() << "This system makes no mount namespace for the test";
    ASSERT_EQ(WEXITSTATUS(ending), 0);
    ASSERT_EQ(found.size(), std::size(cases) * 2 * std::size(signs));

    size_t next = 0;
    for (const auto& [path, mounted, root, ownDevice] : cases) {
        for (const char* from : {"from the root", "from its folder"}) {
            for (const auto& [sign, signName] : signs) {
                const bool expected = sign == MountSign::Device ? root && ownDevice : root;
                EXPECT_EQ(found[next++] == '1', expected) << path << ", " << from << ", by " << signName;
            }
        }
    }
}

}  // namespace
}  // namespace Tarn::Testing
