// qel-host given its channel, and the release record its manifest and bundles, as file URLs as Windows and browsers
// write them: with "localhost" or no host, a drive letter after the slash, and names percent-encoded.

#include "core/Strings.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

TEST(FileUrls, AChannelAndARecordOfFileUrlsAreReadAsTheyAreWritten) {
    const TempDirectory scratch;
    const Publish::SigningKey key = *Publish::SigningKey::FromPem(ReadTestFile(TrustedKeyPath()));
    TestCdn cdn;
    cdn.options.key = &key;
    cdn.options.cdnDirectory = scratch / "cdn folder+%";
    // On Windows the path begins with its drive, which comes after the slash: file:///C:/…
    const std::string path = (scratch.Path().starts_with('/') ? "" : "/") + scratch.Path() + "/cdn%20folder+%25";
    cdn.options.baseUrl = "file://localhost" + path;
    const FileTree game = {{"game.bin", RandomBytes(20'000, 1)}, {"data/a.txt", "a"}};
    cdn.Publish(game);

    std::vector<std::string> channels = {"file://" + path, "FILE://LocalHost" + path};
    if (path[2] == ':') {
        channels.push_back("file://" + ToLowerCopy(path.substr(0, 2)) + path.substr(2));
        channels.push_back("file://" + path.substr(0, 2) + "|" + path.substr(3));
    }
    const auto host = [&](const std::string& channel, const std::string& command) {
        return RunProgram("qel-host", {"--install", scratch / "install", "--channel", channel, command},
                          scratch / "run");
    };
    EXPECT_TRUE(EndedWith(host(channels.front(), "update"), 0, "Up to date: fetched"));
    EXPECT_TRUE(ReadTree(scratch / "install/Game") == game);
    for (const std::string& channel : channels)
        EXPECT_TRUE(EndedWith(host(channel, "check"), 0, "Up to date")) << channel;
    EXPECT_TRUE(EndedWith(host("file://cdn.test" + path, "check"), 1, "names a host other than localhost"));
}

}  // namespace
}  // namespace Tarn::Testing
