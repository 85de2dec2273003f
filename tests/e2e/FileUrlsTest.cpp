// qel-host given its channel, and the release record its manifest and bundles, as file URLs as Windows and browsers
// write them: with "localhost" or no host, a drive letter after the slash, and names percent-encoded.

#include <filesystem>

#include "core/NativePath.h"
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

// On Linux a folder named "x:" was read as a drive: the install made "y:/install" below the working folder and failed
// there, and an install read the channel file:///…/x:/cdn as the relative "x:/cdn".
TEST(FileUrls, AFolderNamedLikeADriveIsAFolderWhereTheSystemHasNoDrives) {
    const TempDirectory scratch;
    if (!scratch.Path().starts_with('/')) GTEST_SKIP() << "Windows paths have drives";
    const std::string tree = scratch / "x:/tree";
    const std::string cdn = scratch / "x:/cdn";
    const std::string install = scratch / "y:/install";
    const FileTree game = {{"game.bin", RandomBytes(20'000, 1)}, {"data/a.txt", "a"}};
    WriteTree(tree, game);
    const auto run = [&](const std::string& program, const std::vector<std::string>& arguments) {
        // From the scratch folder, where a drive read in "y:/install" would lead.
        return RunProgram(program, arguments, scratch / "run", "cd \"" + scratch.Path() + "\" && ");
    };
    ASSERT_TRUE(EndedWith(run("qel-publish", {tree, cdn, "--key", TrustedKeyPath(), "--url", "file://" + cdn}), 0,
                          "file://" + cdn + "/releases/"));
    for (const std::string& channel : {"file://" + cdn, cdn, "file://localhost" + cdn}) {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(
            EndedWith(run("qel-host", {"--install", install, "--channel", channel, "update"}), 0, "Up to date"));
        EXPECT_TRUE(ReadTree(install + "/Game") == game);
        EXPECT_FALSE(std::filesystem::exists(NativePath(scratch / "y:/install/y:")));
    }
    // A Windows path is no absolute one here, and "file://x:/cdn" names the host "x:".
    for (const auto& [url, fault] : {std::pair<std::string, std::string>{"C:\\cdn", "it has no scheme"},
                                     {"file://x:/cdn", "names a host other than localhost"}}) {
        EXPECT_TRUE(EndedWith(run("qel-publish", {tree, cdn, "--key", TrustedKeyPath(), "--url", url}), 1, fault))
            << url;
    }
    EXPECT_TRUE(EndedWith(run("qel-host", {"--install", install, "--channel", "file://x:/cdn", "check"}), 1,
                          "names a host other than localhost"));
}

}  // namespace
}  // namespace Tarn::Testing
