// How qel-host ends when it is asked to stop by signals, which come from `timeout`, a terminal and `kill`, when it was
// started to ignore some of them, and when the reader of its output goes away; and how qel-host and qel-publish run
// when they are started without a standard stream.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "core/Files.h"
#include "core/NativePath.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/Assertions.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

bool HasSignals() {
#ifdef SIGHUP
    return true;
#else
    return false;
#endif
}

// Two requests that come together, as `timeout` sends its signal to the run and then to its group, and a terminal that
// closes sends SIGHUP from the kernel and again from the shell, are one stop in order: the plug-in is asked to stop,
// the run ends with its reason and leaves no database journal, and the next run finishes what it began. The update
// waits on its last bundle, and each pair comes at a moment of its own.
TEST(StopSignalsTest, SignalsThatComeTogetherAreOneStopInOrder) {
    if (!HasSignals()) GTEST_SKIP() << "Signals to end a program are only on POSIX";
    const TempDirectory scratch;
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(100'000, 1)}, {"data/level.bin", RandomBytes(50'000, 2)}};
    const TestRelease release = cdn.Publish(game);
    cdn.HoldBackLastBundle(release);
    const std::string install = scratch / "install";

    struct Pair {
        int first;
        int second;
        bool toGroup;  // each of the two goes to the run and then to its group
    };
#ifdef SIGHUP
    const std::vector<Pair> pairs = {
        {SIGTERM, SIGTERM, false}, {SIGHUP, SIGHUP, false}, {SIGTERM, SIGTERM, true},
        {SIGHUP, SIGTERM, false},  {SIGINT, SIGINT, false},
    };
#else
    const std::vector<Pair> pairs;
#endif
    constexpr int kRounds = 2;
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < kRounds; ++round) {
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", signals " << pair.first << " and " << pair.second
                                            << (pair.toGroup ? " to the run and its group" : ""));
            const std::string outputs = scratch / "run";
            const std::string log = install + "/Logs/qel-host.log";
            std::filesystem::remove(NativePath(log));
            Process run(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", cdn.Url(), "update"},
                        outputs, Process::Outputs::Files);
            // The run makes its log once it listens for requests to stop, before it loads the plug-in; then the pair
            // comes at some moment of the start, the release check, the verification or the wait for the bundle.
            for (int wait = 0; wait < 1000 && !IsFile(log); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(0, 500)(random)));
            run.Signal(pair.first, pair.toGroup);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            run.Signal(pair.second, pair.toGroup);
            const Process::Ending ending = run.Wait();
            EXPECT_EQ(ending.signal, 0);
            EXPECT_EQ(ending.status, 1);
            EXPECT_THAT(ReadTestFile(outputs + ".errors"), testing::StartsWith("qel-host: Interrupted"));
            EXPECT_FALSE(std::filesystem::exists(NativePath(install + "/Game.db-journal")));
        }
    }

    cdn.HoldBackLastBundle(release, false);
    Process next(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", cdn.Url(), "update"},
                 scratch / "next", Process::Outputs::Files);
    EXPECT_EQ(next.Wait().status, 0) << ReadTestFile(scratch / "next.errors");
    EXPECT_TRUE(ReadTree(install + "/Game") == game);
}

// `nohup` starts a program with the hang-up ignored, and a shell starts one that a script runs in the background with
// Ctrl-C (SIGINT and SIGQUIT) ignored. The run took those signals for requests to stop and ended "Interrupted"; they
// change nothing now, and a signal that wasn't ignored still stops it in order. Each comes while the update waits on a
// bundle that the server holds back.
TEST(StopSignalsTest, SignalsThatTheRunWasStartedToIgnoreStayIgnored) {
    if (!HasSignals()) GTEST_SKIP() << "Signals to end a program are only on POSIX";
#ifdef SIGHUP
    const TempDirectory scratch;
    ServedCdn cdn;
    ScriptedServer server(cdn.Directory());
    cdn.options.baseUrl = server.Url();
    const FileTree game = {{"game.bin", RandomBytes(100'000, 1)}};
    cdn.Publish(game);

    const struct {
        const char* name;
        std::vector<int> ignored;
        std::vector<int> sent;
        int stop;  // the signal that then stops the run; 0 lets it go on to its end
    } cases[] = {
        {"nohup, the hang-up", {SIGHUP}, {SIGHUP}, 0},
        {"in the background, Ctrl-C", {SIGINT, SIGQUIT}, {SIGINT, SIGQUIT}, 0},
        {"nohup, then a termination", {SIGHUP}, {SIGHUP}, SIGTERM},
        {"in the background, then the hang-up", {SIGINT, SIGQUIT}, {SIGINT}, SIGHUP},
    };
    for (const auto& [name, ignored, sent, stop] : cases) {
        SCOPED_TRACE(name);
        server.SetScript([](const ServedRequest& request) {
            return request.target.starts_with("/bundles/") ? Reply{.stall = true} : Reply();
        });
        server.ClearRequests();
        const std::string install = scratch / std::to_string(&name - &cases[0].name);
        Process run(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", server.Url(), "update"},
                    scratch / "run", Process::Outputs::Files, ignored);
        const auto waitsOnABundle = [&] {
            return std::ranges::any_of(server.Requests(), [](const ServedRequest& request) {
                return request.target.starts_with("/bundles/");
            });
        };
        for (int wait = 0; wait < 1000 && !waitsOnABundle(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(waitsOnABundle());
        // Each to the run and to its group, as a terminal and `timeout` send them; a signal that is caught is handled
        // by the time the server goes on.
        for (const int signal : sent) run.Signal(signal, /*toGroup=*/true);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (stop != 0) run.Signal(stop);
        server.SetScript(nullptr);
        server.ReleaseStalled();
        const Process::Ending ending = run.Wait();
        EXPECT_EQ(ending.signal, 0);
        if (stop != 0) {
            EXPECT_EQ(ending.status, 1);
            EXPECT_THAT(ReadTestFile(scratch / "run.errors"), testing::StartsWith("qel-host: Interrupted"));
        } else {
            EXPECT_EQ(ending.status, 0) << ReadTestFile(scratch / "run.errors");
            EXPECT_THAT(ReadTestFile(scratch / "run.out"), testing::HasSubstr("Up to date"));
            EXPECT_TRUE(ReadTree(install + "/Game") == game);
        }
    }
#endif
}

// Started without a standard stream (`>&-`, `2>&-`, `<&-`), as some service managers and scripts start programs, a
// program gave the stream's number to the next file that it opened: qel-host wrote its progress, and the note that it
// couldn't make its log, into the install's lock file, and the log could take the place of its output. Such a stream
// now reads and writes nothing, and the lock files, the log, the CDN and the game hold what a run with its streams
// leaves there.
TEST(StopSignalsTest, AProgramStartedWithoutAStandardStreamWritesIntoNoneOfItsFiles) {
    if (!HasSignals()) GTEST_SKIP() << "Only a POSIX shell closes a standard stream; Windows has the next test";
    const TempDirectory scratch;
    const FileTree game = {{"game.bin", RandomBytes(100'000, 1)}, {"data/level.bin", RandomBytes(50'000, 2)}};
    WriteTree(scratch / "tree", game);
    const auto quote = [](const std::string& text) { return '"' + text + '"'; };
    // The redirections are those of a shell in the scratch folder.
    const auto start = [&](const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& redirections) {
        std::string line = "cd " + quote(scratch.Path()) + " && " + quote(ProgramDirectory() + "/" + program);
        for (const std::string& argument : arguments) line += " " + quote(argument);
        return RunInShell(line + " " + redirections);
    };
    const struct {
        const char* redirections;
        bool logMade;  // false when an immutable folder keeps the log from being made, which the run says
        const char* out;
    } cases[] = {
        {">&- 2>errors", true, nullptr},
        {"<&- >out 2>errors", true, "Up to date: fetched"},
        {">out 2>&-", false, "Up to date: fetched"},
        {"<&- >&- 2>&-", true, nullptr},
    };
    for (const auto& [redirections, logMade, out] : cases) {
        SCOPED_TRACE(redirections);
        const std::string name = std::to_string(&redirections - &cases[0].redirections);
        const std::string cdn = scratch / ("cdn-" + name);
        const std::string install = scratch / ("install-" + name);
        EXPECT_EQ(start("qel-publish", {"tree", cdn, "--key", TrustedKeyPath(), "--url", cdn}, redirections), 0);
        EXPECT_EQ(ReadTestFile(cdn + "/publish.lock"), "");

        std::filesystem::create_directories(NativePath(install + "/Logs"));
        std::optional<ImmutableMark> logs;
        if (!logMade) logs.emplace(install + "/Logs");
        if (logs && !logs->IsSet()) continue;  // a file system without the flag
        EXPECT_EQ(start("qel-host", {"--install", install, "--channel", cdn, "update"}, redirections), 0)
            << ReadTestFile(scratch / "errors");
        EXPECT_TRUE(ReadTree(install + "/Game") == game);
        EXPECT_EQ(ReadTestFile(install + "/lockfile"), "");
        if (out) {
            EXPECT_THAT(ReadTestFile(scratch / "out"), testing::HasSubstr(out));
        }
        if (logMade) {
            const std::string log = ReadTestFile(install + "/Logs/qel-host.log");
            EXPECT_THAT(log, testing::Not(testing::HasSubstr("Preparing game")));
            EXPECT_THAT(log, testing::Not(testing::HasSubstr("qel-host:")));
        }
        std::filesystem::remove(NativePath(scratch / "out"));
        std::filesystem::remove(NativePath(scratch / "errors"));
    }
}

// A Windows program takes its standard handles by their values in its start-up record, and a parent that names handles
// there which it doesn't pass on gives the program values that may be of its own handles. Under Wine one of those is
// the program's handle of its working directory: the C library wrote the output there, and once qel-host had entered
// the install and closed that handle, into its log, which took the value. Such a stream is now the null device, and the
// files of the run hold what they hold in a run with its streams. The values are those of a new process's first
// handles.
TEST(StopSignalsTest, AStandardHandleThatWasNotPassedOnIsNoneOfTheRunsFiles) {
    if (HasSignals()) GTEST_SKIP() << "Only Windows hands a program its standard streams as handle values";
    const TempDirectory scratch;
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(100'000, 1)}};
    cdn.Publish(game);
    for (uint32_t value = 4; value <= 64; value += 4) {
        SCOPED_TRACE(testing::Message() << "handle " << value);
        const std::string install = scratch / std::to_string(value);
        EXPECT_EQ(RunWithStandardHandlesNotPassedOn(ProgramDirectory() + "/qel-host",
                                                    {"--install", install, "--channel", cdn.Url(), "update"}, value),
                  0);
        EXPECT_TRUE(ReadTree(install + "/Game") == game);
        EXPECT_EQ(ReadTestFile(install + "/lockfile"), "");
        EXPECT_THAT(ReadTestFile(install + "/Logs/qel-host.log"), testing::Not(testing::HasSubstr("Preparing game")));
    }
}

// A shell or a launcher that keeps a program's output and errors in files opens them only for writing: the usage,
// each failure and the manifest's URL are in those files, as a check for a standard handle that is no stream must
// take such a file for one.
TEST(StopSignalsTest, OutputAndErrorsSentToFilesOpenedOnlyForWritingHoldWhatTheProgramsWrite) {
    const TempDirectory scratch;
    WriteTree(scratch / "tree", {{"game.bin", RandomBytes(1000, 1)}});
    const std::string cdn = scratch / "cdn";
    const std::vector<std::string> publish = {"--key", TrustedKeyPath(), "--url", cdn};
    const auto with = [](std::vector<std::string> arguments, const std::vector<std::string>& more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    const struct {
        const char* program;
        std::vector<std::string> arguments;
        int status;
        const char* file;
        std::string text;
    } cases[] = {
        {"qel-host", {"--help"}, 0, ".out", "Usage: qel-host"},
        {"qel-host",
         {"--install", scratch / "install", "--channel", scratch / "none", "check"},
         1,
         ".errors",
         "qel-host: The check failed: "},
        {"qel-publish", with({scratch / "no tree", cdn}, publish), 1, ".errors", "Error listing"},
        {"qel-publish", with({scratch / "tree", cdn}, publish), 0, ".out", "/releases/"},
    };
    for (int number = 0; const auto& [program, arguments, status, file, text] : cases) {
        SCOPED_TRACE(std::string(program) + " " + arguments.back());
        const std::string outputs = scratch / ("run" + std::to_string(number++));
        EXPECT_EQ(
            Process(ProgramDirectory() + "/" + program, arguments, outputs, Process::Outputs::Files).Wait().status,
            status);
        EXPECT_THAT(ReadTestFile(outputs + file), testing::HasSubstr(text));
    }
}

// An output whose reader has gone, as `qel-host ... update | head -2` leaves it once head has its lines, or a launcher
// that reads the output and ends, ended the run by SIGPIPE. The run finishes, and its log says that it went on.
TEST(StopSignalsTest, AnUpdateWhoseOutputHasClosedFinishesAndLogsThatItWentOn) {
    const TempDirectory scratch;
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(100'000, 1)}};
    cdn.Publish(game);
    for (const Process::Outputs kind : {Process::Outputs::OutputClosed, Process::Outputs::BothClosed}) {
        SCOPED_TRACE(kind == Process::Outputs::BothClosed ? "both outputs" : "standard output");
        const std::string install = scratch / (kind == Process::Outputs::BothClosed ? "both" : "output");
        const Process::Ending ending =
            Process(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", cdn.Url(), "update"},
                    scratch / "run", kind)
                .Wait();
        EXPECT_EQ(ending.signal, 0);
        EXPECT_EQ(ending.status, 0);
        EXPECT_TRUE(ReadTree(install + "/Game") == game);
        EXPECT_THAT(ReadTestFile(install + "/Logs/qel-host.log"),
                    testing::HasSubstr("The output has closed; the run goes on to its end without showing it"));
        EXPECT_FALSE(std::filesystem::exists(NativePath(install + "/Game.db-journal")));
    }
}

}  // namespace
}  // namespace Tarn::Testing
