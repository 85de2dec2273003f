// How qel-host ends when it is asked to stop by signals, which come from `timeout`, a terminal and `kill`, and when the
// reader of its output goes away.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "core/Files.h"
#include "core/NativePath.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/Assertions.h"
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
