// qel-host's settings file, Config/install-settings.json, and the draft that it writes beside it, whatever stands at
// their names.

#include <filesystem>
#include <functional>

#include "core/Bytes.h"
#include "core/NativePath.h"
#include "core/Ownership.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override {
        cdn.Publish({{"game.bin", RandomBytes(10'000, 1)}});
        const HostRun installed = Host("update");
        ASSERT_EQ(installed.status, 0) << installed.errors;
    }

    // The launcher goes before the program, as a command that starts it.
    HostRun Host(const std::string& command, const std::string& launcher = "") const {
        return RunProgram("qel-host", {"--install", install, "--channel", cdn.Url(), command}, scratch / "run",
                          launcher);
    }

    Process::Ending UpdateInProcess() const {
        return Process(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", cdn.Url(), "update"}, {})
            .Wait();
    }

    // Whether this system has FIFOs, sockets, device nodes and immutable files, for the cases that make them.
    bool IsPosix() const { return install.starts_with('/'); }

    const TempDirectory scratch;
    const std::string install = scratch / "install";
    const std::string settings = install + "/Config/install-settings.json";
    const std::string draft = settings + ".new";
    ServedCdn cdn;
};

// One of 1 GiB (sparse) ended every run of the 32-bit host with std::bad_alloc (exit 3), and the Linux host read all of
// it. Now it is damaged, and left as it is, as a file that is no JSON is; the run reads no more of it than the bound.
TEST_F(SettingsFileTest, ASettingsFileOfMoreThanAFewMiBIsDamagedAndIsNotReadWhole) {
    const Process::Ending clean = UpdateInProcess();
    ASSERT_EQ(clean.status, 0);

    const auto makeLarge = [&] {
        WriteTestFile(settings, "{}");
        fs::resize_file(NativePath(settings), kGiB);
    };
    makeLarge();
    const HostRun refused = Host("check");
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_THAT(refused.errors, HasSubstr("Couldn't load the settings in Config/install-settings.json: File larger "
                                          "than 4194304 bytes"));
    makeLarge();  // should a run have saved the settings after all
    const Process::Ending large = UpdateInProcess();
    EXPECT_EQ(large.status, 1);
    EXPECT_LT(large.peakMemory, clean.peakMemory + 32 * kMiB)
        << large.peakMemory / kMiB << " MiB against " << clean.peakMemory / kMiB << " MiB";
    EXPECT_EQ(fs::file_size(NativePath(settings)), kGiB);

    fs::resize_file(NativePath(settings), 4 * kMiB);  // "{}" and zeros, which end the text
    EXPECT_EQ(UpdateInProcess().status, 0);
}

// Each ended every run, after the update itself, with "Couldn't write Config/install-settings.json.new" and no reason,
// until someone took it away. What can be deleted gives way to the new draft, without a wait on a FIFO; what can't is
// named with the system's reason and stays.
TEST_F(SettingsFileTest, WhateverIsAtTheDraftsNameIsReplacedOrTheFailureSaysWhy) {
    const auto quoted = '"' + draft + '"';
    // Root may write a read-only file, unless it gives up that right.
    const bool root = IsPosix() && RunInShell("test \"$(id -u)\" = 0") == 0;
    const std::string asOwner = root ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
    struct Case {
        std::string kind;
        std::function<bool()> make;  // false where this system can't
        std::string reason;          // empty where the draft takes its place
        std::string launcher;
    };
    std::vector<Case> cases = {
        {"an empty folder", [&] { return fs::create_directory(NativePath(draft)); }, ""},
        {"a read-only file",
         [&] {
             WriteTestFile(draft, "old");
             fs::permissions(NativePath(draft), fs::perms::owner_read);
             return true;
         },
         "", asOwner},
        {"a folder that holds a file",
         [&] {
             WriteTestFile(draft + "/kept", "kept");
             return true;
         },
         "not empty"},
    };
    if (IsPosix()) {
        cases.push_back({"a FIFO", [&] { return RunInShell("mkfifo " + quoted) == 0; }, ""});
        cases.push_back({"a socket",
                         [&] {
                             MakeSocketFile(draft);
                             return true;
                         },
                         ""});
        cases.push_back(
            {"a device node", [&] { return RunInShell("mknod " + quoted + " c 1 3 2>/dev/null") == 0; }, ""});
        cases.push_back({"an immutable file",
                         [&] {
                             WriteTestFile(draft, "old");
                             return RunInShell("chattr +i " + quoted + " 2>/dev/null") == 0;  // not everywhere
                         },
                         "Operation not permitted"});
    }
    const auto clear = [&] {
        if (IsPosix()) RunInShell("chattr -i " + quoted + " 2>/dev/null");
        std::error_code error;
        fs::remove_all(NativePath(draft), error);
    };
    const ScopeExit cleared(clear);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.kind);
        if (!each.make()) {
            clear();
            continue;
        }
        const HostRun outcome = Host("update", each.launcher);
        if (each.reason.empty()) {
            EXPECT_EQ(outcome.status, 0) << outcome.errors;
            EXPECT_THAT(outcome.out, HasSubstr("Up to date"));
            EXPECT_FALSE(fs::exists(fs::symlink_status(NativePath(draft))));
            EXPECT_THAT(ReadTestFile(settings), HasSubstr("client_migrated"));
        } else {
            EXPECT_EQ(outcome.status, 1) << outcome.out;
            EXPECT_THAT(outcome.errors, HasSubstr("Couldn't write Config/install-settings.json.new: "));
            EXPECT_THAT(outcome.errors, HasSubstr(each.reason));
            EXPECT_TRUE(fs::exists(fs::symlink_status(NativePath(draft))));
        }
        clear();
    }
}

}  // namespace
}  // namespace Tarn::Testing
