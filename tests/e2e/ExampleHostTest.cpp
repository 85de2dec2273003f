// The example host of the guide, a program that knows the plug-in only through the boundary's header, run against
// nginx: when the boundary changes under it, this fails.

#include <gmock/gmock.h>

#include "core/Strings.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/support/TestData.h"
#include "tools/host/PluginLibrary.h"
#include "tools/host/command/HostSetup.h"

namespace Tarn::Testing {
namespace {

TEST(ExampleHost, ChecksUpdatesStopsDismissesAndShutsDown) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(300'000, 1)}, {"data/a.txt", "a"}};
    cdn.Publish(game);
    const TempDirectory scratch;
    const std::string plugin = ProgramDirectory() + "/" + StandIn::PluginFileName(StandIn::kPatcherName);

    HostRun run = RunProgram("qel-example-host", {plugin, scratch / "install", cdn.Url()}, scratch / "run");
    run.out = ReplaceAll(run.out, "\r\n", "\n");  // Windows writes text so
    // The stop comes while the update loads the manifest, or later.
    EXPECT_TRUE(EndedWith(run, 0, "Update available: yes\nStopped update: "));
    EXPECT_THAT(run.out, testing::HasSubstr("Cancelled\nDismissing "));
    EXPECT_THAT(run.out, testing::EndsWith("\nUp to date: yes\n"));
    EXPECT_TRUE(ReadTree(scratch / "install/Game") == game);
}

TEST(ExampleHost, AFailedCheckLeavesTheInstallNotUpToDate) {
    const TempDirectory scratch;
    const std::string plugin = ProgramDirectory() + "/" + StandIn::PluginFileName(StandIn::kPatcherName);
    HostRun run =
        RunProgram("qel-example-host", {plugin, scratch / "install", scratch / "no-such-cdn"}, scratch / "run");
    run.out = ReplaceAll(run.out, "\r\n", "\n");
    EXPECT_TRUE(EndedWith(run, 1, "The check failed: ")) << run.errors;
    EXPECT_EQ(run.out, "Up to date: no\n") << run.errors;
}

}  // namespace
}  // namespace Tarn::Testing
