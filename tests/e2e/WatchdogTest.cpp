// qel-host on a release that cannot be fetched, left to the plug-in's watchdog, which waits five minutes for progress.

#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/Assertions.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

// Each try at the manifest is refused at once, and the plug-in tries on until its watchdog ends the update. The reason
// then names the refusal and the URL, where the plug-in's own says only that the update was cancelled.
TEST(WatchdogTest, AnUpdateThatMakesNoProgressEndsWithTheLastProblem) {
    ServedCdn cdn;
    const std::string channel = cdn.Url();
    cdn.options.baseUrl = ScriptedServer().Url();  // nothing listens at its port once it has gone
    const TestRelease release = cdn.Publish({{"game.bin", RandomBytes(10'000, 1)}});

    const TempDirectory scratch;
    const auto quote = [](const std::string& text) { return '"' + text + '"'; };
    const int status = RunInShell(quote(ProgramDirectory() + "/qel-host") + " --install " + quote(scratch / "install") +
                                  " --channel " + quote(channel) + " update >" + quote(scratch / "out") + " 2>" +
                                  quote(scratch / "errors"));
    const std::string reason = ReadTestFile(scratch / "errors");
    EXPECT_EQ(status, 1) << reason;
    EXPECT_THAT(reason, testing::HasSubstr("Game update timed out"));
    EXPECT_THAT(reason, testing::HasSubstr("The last problem: "));
    EXPECT_THAT(reason, testing::HasSubstr("for URL " + release.manifestUrl));
    EXPECT_THAT(reason, testing::HasSubstr("Couldn't connect to server"));
}

}  // namespace
}  // namespace Tarn::Testing
