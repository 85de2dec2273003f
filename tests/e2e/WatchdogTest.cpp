// An update of a release that cannot be fetched, left to the plug-in's watchdog, which waits five minutes for progress:
// through qel-host, and at the same time through the library loaded by a host of this test, to see what the host meets.

#include <filesystem>
#include <future>

#include "data/Path.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/Assertions.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestData.h"
#include "tools/host/command/HostSetup.h"
#include "tools/host/command/PatchSession.h"

namespace Tarn::Testing {
namespace {

using namespace StandIn;

// Each try at the manifest is refused at once, and the plug-in tries on until its watchdog ends the update. The reason
// then names the refusal and the URL, where the plug-in's own says only that the update was cancelled. Meanwhile a host
// sees the update go on, and at its end a notification that is no connection error.
TEST(WatchdogTest, AnUpdateThatMakesNoProgressEndsWithTheLastProblem) {
    ServedCdn cdn;
    const std::string channel = cdn.Url();
    cdn.options.baseUrl = ScriptedServer().Url();  // nothing listens at its port once it has gone
    const TestRelease release = cdn.Publish({{"game.bin", RandomBytes(10'000, 1)}});

    const TempDirectory scratch;
    const auto quote = [](const std::string& text) { return '"' + text + '"'; };
    std::future<int> hostRun = std::async(std::launch::async, [&] {
        return RunInShell(quote(ProgramDirectory() + "/qel-host") + " --install " + quote(scratch / "install") +
                          " --channel " + quote(channel) + " update >" + quote(scratch / "out") + " 2>" +
                          quote(scratch / "errors"));
    });

    const std::filesystem::path startDirectory = std::filesystem::current_path();
    const std::string install = scratch / "library";
    ASSERT_OK(EnterInstall(install));
    const PatcherSetup setup{.channel = channel};
    std::optional<StandInHost> host;
    host.emplace(MakeHostOptions(setup));
    ASSERT_OK(ConfigurePatcher(*host, setup));
    ASSERT_OK(host->Load(JoinPath(ProgramDirectory(), PluginFileName(kPatcherName)), kPatcherExport));
    std::vector<std::string> actions;  // of each state published from the update's start to its end
    host->events.onResourceChange = [&](const ResourceChange& change) {
        if (change.uri != kProductStateUri || (!actions.empty() && actions.back() != "Patching")) return;
        const std::string action(change.data.FindField("action").GetString());
        if (action == "Patching" || !actions.empty()) actions.push_back(action);
    };
    HostLog log{""};
    PatchSession session(*host, log, [] { return kSuccess; });
    ASSERT_OK(session.Start());
    EXPECT_FAILS(session.Update(), FailureCode::Unspecified, "Game update timed out");

    const BindingValue notifications = host->Call(HostMethod::Get, "/qel-patch/v1/notifications").value;
    ASSERT_EQ(notifications.Count(), 1u);
    EXPECT_EQ(notifications.Elements()[0].FindField("notificationId").GetString(), "UnspecifiedError");
    // The start, at least one periodic check on the way and the end.
    ASSERT_GT(actions.size(), 2u);
    EXPECT_EQ(actions.back(), "Idle");
    actions.pop_back();
    EXPECT_THAT(actions, testing::Each(testing::Eq("Patching")));
    host.reset();
    std::filesystem::current_path(startDirectory);

    const int status = hostRun.get();
    const std::string reason = ReadTestFile(scratch / "errors");
    EXPECT_EQ(status, 1) << reason;
    EXPECT_THAT(reason, testing::HasSubstr("Game update timed out"));
    EXPECT_THAT(reason, testing::HasSubstr("The last problem: "));
    EXPECT_THAT(reason, testing::HasSubstr("for URL " + release.manifestUrl));
    EXPECT_THAT(reason, testing::HasSubstr("Couldn't connect to server"));
}

}  // namespace
}  // namespace Tarn::Testing
