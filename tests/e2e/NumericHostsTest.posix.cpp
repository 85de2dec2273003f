// A CDN named by a numeric shorthand of its IPv4 address, as the system's resolver and curl take one: the resolver
// answers it without asking a name server.

#include <gmock/gmock.h>

#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

TEST(NumericHosts, AShorthandOfTheAddressReachesTheCdn) {
    const TempDirectory scratch;
    ServedCdn cdn;
    const std::string address = "127.0.0.1";
    const std::string url = cdn.Url();
    ASSERT_EQ(url.find(address), 7u) << url;
    for (const std::string shorthand : {"127.1", "2130706433", "0x7f.0.0.1"}) {
        SCOPED_TRACE(shorthand);
        cdn.options.baseUrl = std::string(url).replace(7, address.size(), shorthand);
        cdn.Publish({{"game.bin", "game of " + shorthand}});
        const std::string install = scratch / shorthand;
        const auto host = [&](const std::string& command) {
            return RunProgram("qel-host", {"--install", install, "--channel", cdn.options.baseUrl, command},
                              scratch / "run");
        };
        EXPECT_TRUE(EndedWith(host("update"), 0, "Up to date"));
        EXPECT_EQ(ReadTestFile(install + "/Game/game.bin"), "game of " + shorthand);
    }
}

}  // namespace
}  // namespace Tarn::Testing
