// qel-host's settings file, Config/install-settings.json, and the draft that it writes beside it, whatever stands at
// their names.

#include <filesystem>
#include <functional>
#include <optional>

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
using namespace std::string_literals;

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
    std::optional<ImmutableMark> immutable;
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
                             return immutable.emplace(draft).IsSet();  // not on every file system
                         },
                         "Operation not permitted"});
    }
    const auto clear = [&] {
        immutable.reset();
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
        // Each run is bounded, so that the test ends, and takes off its flag, whatever the run does.
        const HostRun outcome = Host("update", (IsPosix() ? "timeout -s KILL 60 " : "") + each.launcher);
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

// A Windows editor saves the file with a UTF-8 byte order mark, which stopped every run at "Invalid value. at offset
// 0".
TEST_F(SettingsFileTest, ASettingsFileWithAByteOrderMarkReadsAsTheSameSettings) {
    WriteTestFile(settings, "\xEF\xBB\xBF{\"patcher\": {\"max_download_speed_mbps\": 8}}\r\n");
    for (const char* command : {"check", "update"}) {
        const HostRun run = Host(command);
        EXPECT_TRUE(EndedWith(run, 0, "Up to date")) << command;
    }
    EXPECT_THAT(ReadTestFile(install + "/Logs/qel-host.log"),
                HasSubstr("Downloads are capped at 8 Mbit/s by patcher/max_download_speed_mbps"));
    EXPECT_THAT(ReadTestFile(settings), HasSubstr("\"max_download_speed_mbps\":8"));
}

// A Windows editor may save it as UTF-16 too, which was refused as "Invalid value. at offset 0": the run says that the
// file is UTF-16, and leaves it as it is.
TEST_F(SettingsFileTest, ASettingsFileInUtf16IsRefusedSayingSo) {
    const std::string utf16 = "\xFF\xFE{\0}\0"s;
    WriteTestFile(settings, utf16);
    EXPECT_TRUE(EndedWith(Host("update"), 1,
                          "Couldn't load the settings in Config/install-settings.json: Error: The text is UTF-16 "
                          "(little-endian), not UTF-8."));
    EXPECT_EQ(ReadTestFile(settings), utf16);
}

// A FIFO, a socket or a device at the settings' name ended each run with "Couldn't read file" and no reason, and one at
// the folder of the settings or of the log was called a file. Each is named for what it is, and stays.
TEST_F(SettingsFileTest, AFifoASocketOrADeviceAtTheSettingsOrAFolderOfTheRunsIsNamedForWhatItIs) {
    if (!IsPosix()) GTEST_SKIP() << "Made by POSIX commands";
    const std::string config = install + "/Config";
    const std::string logs = install + "/Logs";
    const std::string notAFolder = " is a FIFO, a socket or a device, not a folder";
    const std::pair<std::string, std::string> places[] = {
        {settings,
         "Couldn't load the settings in Config/install-settings.json: Couldn't read file: "
         "Config/install-settings.json: it is no regular file"},
        {config, "Couldn't create " + install + ": Path " + config + notAFolder},
        {logs, "Couldn't create " + install + ": Path " + logs + notAFolder},
    };
    const std::pair<std::string, std::function<void(const std::string&)>> kinds[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(RunInShell("mkfifo \"" + path + "\""), 0); }},
        {"a socket", [](const std::string& path) { MakeSocketFile(path); }},
        {"a device node", [](const std::string& path) { ASSERT_EQ(RunInShell("mknod \"" + path + "\" c 1 3"), 0); }},
    };
    for (const auto& [path, reason] : places) {
        for (const auto& [kind, make] : kinds) {
            SCOPED_TRACE(kind + " at " + path);
            fs::remove_all(NativePath(path));
            make(path);
            if (HasFailure()) return;
            const HostRun run = Host("check", "timeout -s KILL 60 ");
            EXPECT_TRUE(EndedWith(run, 1, reason));
            EXPECT_TRUE(fs::exists(fs::symlink_status(NativePath(path))));
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(NativePath(path))));
        }
        fs::remove(NativePath(path));
    }
}

}  // namespace
}  // namespace Tarn::Testing
