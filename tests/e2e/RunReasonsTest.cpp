// What qel-host says and logs when a run fails, or is stopped before the plug-in is done.

#include <future>

#include "core/Strings.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/support/Assertions.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

std::string WithoutLineEnd(std::string text) {
    while (text.ends_with('\n') || text.ends_with('\r')) text.pop_back();  // Windows ends lines in "\r\n"
    return text;
}

// A stop names the last problem of what it stopped, and none that came before: a fresh install's verification warns
// that it has no manifest yet, which is no news. A server that takes each connection and never answers holds the
// release check, so the plug-in has nothing to say of it; one that isn't there has the update's fetches refused.
TEST(RunReasonsTest, AStoppedRunNamesOnlyAProblemOfWhatItStopped) {
    const TempDirectory scratch;
    const bool isPosix = scratch.Path().starts_with('/');
    ScriptedServer silent;
    silent.SetScript([](const ServedRequest&) { return Reply{.stall = true}; });
    ServedCdn cdn;
    const std::string channel = cdn.Url();
    cdn.options.baseUrl = ScriptedServer().Url();  // nothing listens at its port once it has gone
    cdn.Publish({{"game.bin", RandomBytes(10'000, 1)}});

    struct Case {
        std::string command;
        std::string channel;
        std::vector<std::string> options;
        std::string launcher;
        std::string reason;  // the whole of it, or its start when it names a problem
    };
    std::vector<Case> cases = {
        {"check", silent.Url(), {"--timeout", "5"}, "", "qel-host: Timed out after 5 s"},
        {"update", silent.Url(), {"--timeout", "5"}, "", "qel-host: Timed out after 5 s"},
        {"check", silent.Url(), {"--timeout", "1e-9"}, "", "qel-host: Timed out after 1e-09 s"},
        {"update", silent.Url(), {"--timeout", "1e-9"}, "", "qel-host: Timed out after 1e-09 s"},
        {"update", channel, {"--timeout", "5"}, "", "qel-host: Timed out after 5 s. The last problem: "},
    };
    if (isPosix) {  // signals, which SIGTERM is only there; SIGHUP, from a terminal that closes, used to kill the run
        for (const char* command : {"check", "update"}) {
            for (const char* signal : {"TERM", "HUP"}) {
                cases.push_back({command,
                                 silent.Url(),
                                 {},
                                 "timeout --preserve-status -s " + std::string(signal) + " 2 ",
                                 "qel-host: Interrupted"});
            }
        }
    }

    // At once, as each waits out its time.
    std::vector<std::future<HostRun>> runs;
    for (size_t number = 0; number < cases.size(); ++number) {
        const Case& each = cases[number];
        std::vector<std::string> arguments = {"--install", scratch / ("install " + std::to_string(number)), "--channel",
                                              each.channel};
        arguments.insert(arguments.end(), each.options.begin(), each.options.end());
        arguments.push_back(each.command);
        runs.push_back(std::async(std::launch::async, [&, arguments, number] {
            return RunProgram("qel-host", arguments, scratch / ("run " + std::to_string(number)), each.launcher);
        }));
    }
    for (size_t number = 0; number < cases.size(); ++number) {
        const Case& each = cases[number];
        SCOPED_TRACE(each.launcher + each.command + " " + (each.options.empty() ? "" : each.options[1]));
        const HostRun run = runs[number].get();
        EXPECT_EQ(run.status, 1) << run.out;
        const std::string reason = WithoutLineEnd(run.errors);
        if (each.reason.ends_with(": ")) {
            EXPECT_THAT(reason, testing::StartsWith(each.reason));
            EXPECT_THAT(reason, testing::HasSubstr("Couldn't connect to server"));
        } else {
            EXPECT_EQ(reason, each.reason);
        }
    }
}

// The plug-in gives each of its events the field "patcher"; the event of a failed release check has it, and the log no
// error of the plug-in's own for a field set twice.
TEST(RunReasonsTest, AFailedReleaseCheckLogsItsEventAndNoErrorOfItsOwn) {
    const TempDirectory scratch;
    const ServedCdn cdn;  // with nothing published, the release record is missing
    const std::string install = scratch / "install";
    const HostRun run =
        RunProgram("qel-host", {"--install", install, "--channel", cdn.Url(), "check"}, scratch / "run");
    EXPECT_TRUE(EndedWith(run, 1, "404"));
    const std::string log = ReadTestFile(install + "/Logs/qel-host.log");
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("key collision")));
    std::vector<std::string> checks;
    for (const std::string& line : SplitString(log, "\n")) {
        if (line.find(" silo__patcher_operation ") != std::string::npos &&
            line.find(" operation_type=check") != std::string::npos) {
            checks.push_back(line);
        }
    }
    ASSERT_EQ(checks.size(), 1u) << log;
    EXPECT_THAT(checks[0], testing::HasSubstr(" patcher=chunking "));
    EXPECT_THAT(checks[0], testing::HasSubstr(" success=failure"));
}

}  // namespace
}  // namespace Tarn::Testing
