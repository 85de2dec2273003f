#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "core/Clock.h"
#include "core/Ownership.h"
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

TEST_F(DiskFileSystem, AFullDiskIsNoDiskSpace) {
    ASSERT_OK_AND_ASSIGN(const ScopedFile full, ScopedFile::OpenForWrite(fs, "/dev/full"));
    EXPECT_FAILS(full.WriteAt(0, "x"), FailureCode::NoDiskSpace, "Error writing 1 bytes at offset 0: ");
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

}  // namespace
}  // namespace Tarn::Testing
