// qel-publish and qel-host, as a user runs them.

#include <filesystem>
#include <future>

#include "core/system/NativePath.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

struct Outcome {
    int status;
    std::string out;
    std::string errors;
};

class CommandsTest : public testing::Test {
protected:
    // Runs that go on at once need outputs of their own names.
    Outcome Run(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& outputs = "") const {
        const auto quote = [](const std::string& text) { return '"' + text + '"'; };
        std::string line = quote(ProgramDirectory() + "/" + program);
        for (const std::string& argument : arguments) line += " " + quote(argument);
        const std::string out = scratch / ("out" + outputs);
        const std::string errors = scratch / ("errors" + outputs);
        const int status = RunInShell(line + " >" + quote(out) + " 2>" + quote(errors));
        return {status, ReadTestFile(out), ReadTestFile(errors)};
    }

    Outcome Host(const std::string& channel, std::vector<std::string> arguments,
                 const std::string& outputs = "") const {
        arguments.insert(arguments.begin(), {"--install", install, "--channel", channel});
        return Run("qel-host", arguments, outputs);
    }

    const TempDirectory scratch;
    const std::string install = scratch / "my games/Ω";
};

testing::AssertionResult Ended(const Outcome& outcome, int status, std::string_view text) {
    const std::string& output = status == 1 ? outcome.errors : outcome.out;
    if (outcome.status == status && output.find(text) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << outcome.status << "\n" << outcome.out << outcome.errors;
}

TEST_F(CommandsTest, PublishCheckUpdateAndRepairFromAFolder) {
    FileTree game = {{"game.bin", RandomBytes(100'000, 1)}, {"voice/de.bin", "Hallo"}, {"voice/en.bin", "Hello"}};
    WriteTree(scratch / "tree", game);
    const std::string cdn = scratch / "cdn";
    ASSERT_TRUE(Ended(Run("qel-publish", {scratch / "tree", cdn, "--key", TrustedKeyPath(), "--url", cdn, "--tag",
                                          "de_DE=voice/de.bin", "--tag", "en_US=voice/en.bin"}),
                      0, cdn + "/releases/"));
    game.erase("voice/en.bin");

    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "check"}), 2, "An update is needed"));
    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "update"}), 0, "Up to date: fetched 9"));
    EXPECT_TRUE(ReadTree(install + "/Game") == game);
    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "check"}), 0, "Up to date"));

    WriteTestFile(install + "/SOFT_REPAIR", "{}");
    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "check"}), 2, "A repair is needed"));
    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "repair"}), 0, "Verifying game"));
}

TEST_F(CommandsTest, FailuresGiveTheirReason) {
    const ServedCdn cdn;
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 1, "404"));
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update", "--", "--disable-patching"}), 1, "Chunking patcher is not enabled"));
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update", "--plugin", scratch / "none"}), 1, "Couldn't load"));
    EXPECT_TRUE(Ended(Run("qel-publish", {scratch / "none", cdn.Directory(), "--key", scratch / "out", "--url", "x"}),
                      1, "No private key"));
}

TEST_F(CommandsTest, BadOptionsAreRefusedBeforeAnythingIsTouched) {
    EXPECT_TRUE(Ended(Host("cdn", {"--locael", "de_DE", "check"}), 1, "Unknown argument --locael"));
    EXPECT_TRUE(Ended(Host("cdn", {"upgrade"}), 1, "upgrade"));
    EXPECT_TRUE(Ended(Host("cdn", {"--timeout", "-5", "check"}), 1, "--timeout"));
    EXPECT_TRUE(Ended(Host("cdn", {"--help"}), 0, "Exit status"));
    EXPECT_TRUE(Ended(Run("qel-publish", {"tree", "cdn", "--url", "x"}), 1, "--key is required"));
    EXPECT_THAT(ReadTree(install), testing::IsEmpty());
}

TEST_F(CommandsTest, TheTimeOutStopsAnUpdateThatALaterRunFinishes) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(100'000, 1)}};
    const TestRelease release = cdn.Publish(game);
    cdn.HoldBackLastBundle(release);
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"--timeout", "0.5", "update"}), 1, "Timed out after 0.5 s"));

    cdn.HoldBackLastBundle(release, false);
    EXPECT_TRUE(Ended(Host(cdn.Url() + "/", {"update"}), 0, "Up to date"));
    EXPECT_TRUE(ReadTree(install + "/Game") == game);
}

// The first run holds the install to its end; the other is refused before it has fetched or changed anything.
TEST_F(CommandsTest, OfTwoRunsStartedAtOnceOnOneInstallOneFinishesAndTheOtherIsRefused) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(500'000, 1)}, {"data/level.bin", RandomBytes(500'000, 2)}};
    cdn.Publish(game);
    // At 8 Mbit/s the first run holds the install for about a second.
    WriteTestFile(install + "/Config/install-settings.json", R"({"patcher": {"max_download_speed_mbps": 8}})");
    auto first = std::async(std::launch::async, [&] { return Host(cdn.Url(), {"update"}, "1"); });
    auto second = std::async(std::launch::async, [&] { return Host(cdn.Url(), {"update"}, "2"); });
    Outcome outcomes[] = {first.get(), second.get()};
    if (outcomes[0].status != 0) std::swap(outcomes[0], outcomes[1]);

    EXPECT_TRUE(Ended(outcomes[0], 0, "Up to date"));
    EXPECT_TRUE(Ended(outcomes[1], 1, "database is locked"));
    EXPECT_TRUE(ReadTree(install + "/Game") == game);
    const uint64_t bothRuns = cdn.TakeBundleBytes();

    std::filesystem::remove_all(NativePath(install + "/Game"));
    std::filesystem::remove(NativePath(install + "/Game.db"));
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    EXPECT_EQ(bothRuns, cdn.TakeBundleBytes());
}

}  // namespace
}  // namespace Tarn::Testing
