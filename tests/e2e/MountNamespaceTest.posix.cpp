// qel-host in a mount namespace of the test's own, with another file system mounted inside the install, or without
// /proc.

#include <gmock/gmock.h>

#include <filesystem>
#include <stdexcept>

#include "core/Files.h"
#include "data/PatchDiskFileSystem.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

// For the shell inside the namespace, whose line stands in single quotes.
std::string Quoted(const std::string& text) { return '"' + text + '"'; }

// The address checker of that build wants its runtime loaded first, before any library that is preloaded.
#ifdef __SANITIZE_ADDRESS__
constexpr const char* kPreloadOptions = " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0";
#else
constexpr const char* kPreloadOptions = "";
#endif

// A release that drops the folder data, or turns it into a file.
struct ReleaseCase {
    const char* name;
    FileTree release;
    int status;
    const char* text;
};
const ReleaseCase kReleases[] = {
    {"turned into a file",
     {{"data", "now a file"}},
     1,
     "data/mount, a file that no release has, stands where the release has the file data"},
    {"dropped", {{"other.bin", "other"}}, 0, "Up to date"},
};

// What an update to the release does with a folder mounted at Game/data/mount, which holds the folders sub/deeper.
struct MountedUpdate {
    HostRun run;
    std::string listing;  // of the mount, after the update
    std::string source;   // the bound folder outside the install; empty for a tmpfs
};

// In a mount namespace of its own, with a tmpfs mounted there or a folder of the install's own file system bound
// there. `environment` goes before the host's command.
MountedUpdate UpdateWithMountInside(const TempDirectory& scratch, const FileTree& release, bool bound,
                                    const std::string& environment = "") {
    ServedCdn cdn;
    const std::string install = scratch / "install";
    const std::string source = scratch / "source of the mount";
    std::filesystem::create_directories(source + "/sub/deeper");
    cdn.Publish({{"data/a.bin", RandomBytes(10'000, 1)}, {"other.bin", "other"}});
    const std::string host =
        ProgramDirectory() + "/qel-host --install " + Quoted(install) + " --channel " + Quoted(cdn.Url()) + " update";
    if (RunInShell(host + " >/dev/null 2>&1") != 0) throw std::runtime_error("The first update failed");
    cdn.Publish(release);

    // The mount goes with the namespace, when the shell ends.
    const std::string mount = install + "/Game/data/mount";
    const std::string mounting =
        bound ? "mount --bind " + Quoted(source) + " " + Quoted(mount)
              : "mount -t tmpfs qel-test " + Quoted(mount) + " && mkdir -p " + Quoted(mount + "/sub/deeper");
    const std::string inside = "mkdir -p " + Quoted(mount) + " && " + mounting + " && { " + environment + " " + host +
                               " >" + Quoted(scratch / "out") + " 2>" + Quoted(scratch / "errors") + "; echo $? >" +
                               Quoted(scratch / "status") + "; } && cd " + Quoted(mount) + " && find . | sort >" +
                               Quoted(scratch / "listing");
    if (RunInShell("unshare --mount --propagation private sh -c '" + inside + "'") != 0) {
        throw std::runtime_error("The shell in the namespace failed");
    }
    return {
        {std::stoi(ReadTestFile(scratch / "status")), ReadTestFile(scratch / "out"), ReadTestFile(scratch / "errors")},
        ReadTestFile(scratch / "listing"),
        bound ? source : ""};
}

void ExpectMountKept(const MountedUpdate& update, const ReleaseCase& release) {
    EXPECT_TRUE(EndedWith(update.run, release.status, release.text));
    EXPECT_EQ(update.listing, ".\n./sub\n./sub/deeper\n");
    if (!update.source.empty()) {
        EXPECT_TRUE(std::filesystem::is_directory(update.source + "/sub/deeper"));
    }
}

// A folder mounted inside a folder of the install, which holds only folders: a tmpfs, or a folder of the install's own
// file system bound there, which has its parent's device and so was taken for a folder of the install's. Each was
// emptied of its folders: by the update that turned the folder into a file, which then failed at the mount, and by the
// one that dropped the folder, which ended "Up to date". A bound folder is the player's, outside the install.
TEST(MountedFolders, AFolderMountedInsideStaysAsItIs) {
    if (!CanMakeMountNamespace()) GTEST_SKIP() << kNoMountNamespace;
    const struct {
        const char* name;
        bool bound;
    } mounts[] = {{"a tmpfs", false}, {"a folder of the same file system, bound", true}};
    constexpr int kRepeats = 3;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        for (const auto& [mountName, bound] : mounts) {
            for (const ReleaseCase& release : kReleases) {
                SCOPED_TRACE(std::string(mountName) + ", " + release.name + ", round " + std::to_string(repeat));
                const TempDirectory scratch;
                ExpectMountKept(UpdateWithMountInside(scratch, release.release, bound), release);
            }
        }
    }
}

// Where statx gives neither the mark of a mount's root nor the mount ID, as before Linux 5.8, or fails, as without
// it, only the device was left, and a bound folder of the install's own file system passed for the install's: its
// folders outside the install were deleted. Another sign of those kernels tells it, and the update ends as it does
// where statx gives both.
TEST(MountedFolders, ABoundFolderStaysWhereStatxTellsNoMount) {
    if (!CanMakeMountNamespace()) GTEST_SKIP() << kNoMountNamespace;
    for (const char* kind : {"pre-5.8", "ENOSYS", "EINVAL"}) {
        for (const ReleaseCase& release : kReleases) {
            SCOPED_TRACE(std::string("statx ") + kind + ", " + release.name);
            const TempDirectory scratch;
            const std::string mark = scratch / "statx stood in";
            const std::string environment = "LD_PRELOAD=" + Quoted(ProgramDirectory() + "/old_statx.so") +
                                            " QEL_OLD_STATX=" + kind + " QEL_OLD_STATX_MARK=" + Quoted(mark) +
                                            kPreloadOptions;
            ExpectMountKept(UpdateWithMountInside(scratch, release.release, /*bound=*/true, environment), release);
            EXPECT_TRUE(IsFile(mark));
        }
    }
}

// SQLite takes no database path of more than 512 bytes, and the plug-in reaches a longer one through /proc/self/fd.
// Without /proc the run took the database for damaged, deleted it and failed; the next run verified the whole game.
TEST(HiddenProc, ADatabaseThatNoNameReachesFailsTheRunAndStays) {
    if (!CanMakeMountNamespace()) GTEST_SKIP() << kNoMountNamespace;
    const TempDirectory scratch;
    ServedCdn cdn;
    const std::string folder(100, 'f');
    const std::string install = scratch / (folder + "/" + folder + "/" + folder + "/" + folder + "/" + folder);
    ASSERT_GT(install.size(), 512u);
    cdn.Publish({{"game.bin", RandomBytes(10'000, 1)}});
    const auto host = [&](const std::string& command, const std::string& before = "") {
        const std::string line = ProgramDirectory() + "/qel-host --install " + Quoted(install) + " --channel " +
                                 Quoted(cdn.Url()) + " " + command + " >" + Quoted(scratch / "out") + " 2>" +
                                 Quoted(scratch / "errors");
        const int status = before.empty()
                               ? RunInShell(line)
                               : RunInShell("unshare --mount --propagation private sh -c '" + before + " && " + line +
                                            "; echo $? >" + Quoted(scratch / "status") + "'");
        return HostRun{before.empty() ? status : std::stoi(ReadTestFile(scratch / "status")),
                       ReadTestFile(scratch / "out"), ReadTestFile(scratch / "errors")};
    };
    ASSERT_TRUE(EndedWith(host("update"), 0, "Up to date"));
    PatchDiskFileSystem fs;
    const std::string database = fs.ReadWholeFile(install + "/Game.db").ValueOr("missing");

    cdn.Publish({{"game.bin", RandomBytes(10'000, 2)}});
    const HostRun hidden = host("update", "mount -t tmpfs qel-test /proc");
    EXPECT_TRUE(EndedWith(hidden, 1,
                          "/Game.db is longer than the 503 bytes that SQLite takes, and its folder can't be "
                          "reached by the short name /proc/self/fd/"));
    EXPECT_EQ(fs.ReadWholeFile(install + "/Game.db").ValueOr("missing"), database);
    const HostRun next = host("update");
    EXPECT_TRUE(EndedWith(next, 0, "Up to date"));
    EXPECT_THAT(next.out, testing::Not(testing::HasSubstr("Verifying game")));
}

// The leak checker of the address-checked build needs /proc as a program ends, and without it ends each with status 1.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kStatusShows = false;
#else
constexpr bool kStatusShows = true;
#endif

// Without /proc the host didn't know its own folder, took the plug-in's bare name for one in the working directory and
// loaded a library planted there. Started by a path that names its folder, it finds the plug-in beside itself; started
// by a bare name, which names none, it fails and says what to give.
TEST(HiddenProc, TheHostLoadsNoLibraryOfTheWorkingDirectory) {
    if (!CanMakeMountNamespace()) GTEST_SKIP() << kNoMountNamespace;
    const TempDirectory scratch;
    ServedCdn cdn;
    cdn.Publish({{"game.bin", "game"}});
    const std::string working = scratch / "working";
    std::filesystem::create_directory(working);
    std::filesystem::copy_file(ProgramDirectory() + "/planted_library.so", working + "/qel-patch.so");
    // Links in the working directory, which the host follows to its own folder.
    std::filesystem::create_directory_symlink(ProgramDirectory(), working + "/programs");
    std::filesystem::create_symlink(ProgramDirectory() + "/qel-host", working + "/qel-host");
    const std::string mark = scratch / "mark";

    const struct {
        const char* name;
        std::string start;
        int status;
        const char* text;
    } cases[] = {
        {"by its path from the root", Quoted(ProgramDirectory() + "/qel-host"), 2, "An update is needed"},
        {"by a path from the working directory", "programs/qel-host", 2, "An update is needed"},
        // env gives the system the name as it stands, which PATH's empty entry leaves bare.
        {"by a bare name", "env PATH=: qel-host", 1, "name the plug-in with --plugin"},
    };
    for (const auto& [name, start, status, text] : cases) {
        SCOPED_TRACE(name);
        const std::string line =
            "mount -t tmpfs qel-test /proc && cd " + Quoted(working) + " && QEL_PLANTED_MARK=" + Quoted(mark) + " " +
            start + " --install " + Quoted(scratch / "install") + " --channel " + Quoted(cdn.Url()) + " check >" +
            Quoted(scratch / "out") + " 2>" + Quoted(scratch / "errors") + "; echo $? >" + Quoted(scratch / "status");
        ASSERT_EQ(RunInShell("unshare --mount --propagation private sh -c '" + line + "'"), 0);
        const HostRun run = {std::stoi(ReadTestFile(scratch / "status")), ReadTestFile(scratch / "out"),
                             ReadTestFile(scratch / "errors")};
        EXPECT_THAT(status == 1 ? run.errors : run.out, testing::HasSubstr(text));
        if (kStatusShows) {
            EXPECT_EQ(run.status, status) << run.out << run.errors;
        }
        EXPECT_FALSE(IsFile(mark));
    }
}

}  // namespace
}  // namespace Tarn::Testing
