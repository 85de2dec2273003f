// qel-publish on trees with names that no install would take, and with names near them that every install takes.

#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

using testing::HasSubstr;

class PublishedNamesTest : public testing::Test {
protected:
    void SetUp() override {
        // Windows's own disk holds none of these names, nor two names that differ only in case: such a tree comes
        // from another system, and so does the publisher that reads it.
        if (!scratch.Path().starts_with('/')) GTEST_SKIP() << "Windows can't make these names on its disk";
    }

    HostRun Run(const std::string& program, const std::vector<std::string>& arguments) const {
        return RunProgram(program, arguments, scratch / "run");
    }

    HostRun Publish(const FileTree& files) const {
        const std::string tree = scratch / ("tree" + std::to_string(++trees_));
        WriteTree(tree, files);
        return Run("qel-publish", {tree, cdn.Directory(), "--key", TrustedKeyPath(), "--url", cdn.Url()});
    }

    HostRun Host(const std::string& command) const {
        return Run("qel-host", {"--install", scratch / "install", "--channel", cdn.Url(), command});
    }

    const TempDirectory scratch;
    const ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(20'000, 1)}, {"data/level.bin", "level"}};

private:
    mutable int trees_ = 0;
};

// Each was published and announced, and then every install failed at load, and said for good that an update was
// needed. Now nothing of the release is written, the install of the release before stays up to date, and only names
// that Windows holds as they stand are published.
TEST_F(PublishedNamesTest, ATreeWithANameThatNoInstallWouldTakeIsRefusedAndTheCdnStaysAsItWas) {
    ASSERT_EQ(Publish(game).status, 0);
    const HostRun installed = Host("update");
    ASSERT_EQ(installed.status, 0) << installed.errors;
    const FileTree published = ReadTree(cdn.Directory());

    const struct {
        FileTree files;
        std::vector<std::string> faults;
    } trees[] = {
        {{{"what?.txt", "x"}}, {R"(Invalid name for file "what?.txt": it holds "?")"}},
        {{{"a<b.txt", "x"}}, {R"(Invalid name for file "a<b.txt": it holds "<")"}},
        {{{"CON", "x"}}, {R"(Invalid name for file "CON": Windows takes it for the device CON)"}},
        {{{"sub/con.txt", "x"}}, {R"(Invalid name for file "sub/con.txt": Windows takes it for the device CON)"}},
        {{{"dot.", "x"}}, {R"(Invalid name for file "dot.": it ends in ".")"}},
        {{{"space ", "x"}}, {R"(Invalid name for file "space ": it ends in a space)"}},
        {{{"A.txt", "x"}, {"a.txt", "y"}}, {R"(Release paths "A.txt" and "a.txt" differ only in case)"}},
        {{{"Data/x", "x"}, {"data/y", "y"}}, {R"(Release paths "Data" and "data" differ only in case)"}},
        {{{"caf\xE9.txt", "x"}}, {R"(Invalid name for file "caf\xE9.txt": it is not UTF-8)"}},
        {{{"dir?/ok.txt", "x"}, {"dir?/LPT1", "y"}},
         {R"(Invalid name for directory "dir?": it holds "?")",
          R"(Invalid name for file "dir?/LPT1": Windows takes it for the device LPT1)"}},
    };
    FileTree everything = game;
    for (const auto& [files, faults] : trees) {
        SCOPED_TRACE(files.begin()->first);
        FileTree tree = game;
        tree.insert(files.begin(), files.end());
        everything.insert(files.begin(), files.end());
        const HostRun refused = Publish(tree);
        EXPECT_EQ(refused.status, 1) << refused.out;
        for (const std::string& fault : faults) EXPECT_THAT(refused.errors, HasSubstr("\n  " + fault + "\n"));
        EXPECT_TRUE(ReadTree(cdn.Directory()) == published);
        const HostRun checked = Host("check");
        EXPECT_EQ(checked.status, 0) << checked.out << checked.errors;
        EXPECT_THAT(checked.out, HasSubstr("Up to date"));
    }

    // All of them in one run, each on a line of its own.
    const HostRun refused = Publish(everything);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.errors, testing::StartsWith("qel-publish: Every install would refuse this release:\n"));
    for (const auto& [files, faults] : trees) {
        for (const std::string& fault : faults) EXPECT_THAT(refused.errors, HasSubstr("\n  " + fault + "\n"));
    }
    EXPECT_TRUE(ReadTree(cdn.Directory()) == published);

    // Names near those, and names of other scripts, which Windows holds as they stand.
    FileTree tree = game;
    for (const char* name :
         {"COM10.txt", "CONSOLE", "nul_", "stra\u00DFe.txt", "notes..txt", "..top", "a b", "\u65E5\u672C\u8A9E.txt",
          "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", "\u05E2\u05D1\u05E8\u05D9\u05EA",
          "\u0440\u0443\u0441\u0441\u043A\u0438\u0439/\u0444.txt", "emoji \U0001F600.bin"}) {
        tree[name] = name;
    }
    const HostRun accepted = Publish(tree);
    ASSERT_EQ(accepted.status, 0) << accepted.errors;
    const HostRun updated = Host("update");
    EXPECT_EQ(updated.status, 0) << updated.errors;
    EXPECT_THAT(updated.out, HasSubstr("Up to date"));
    EXPECT_TRUE(ReadTree(scratch / "install/Game") == tree);
}

// Each was published as an empty file, without a word.
TEST_F(PublishedNamesTest, AFifoASocketOrADeviceInTheTreeIsRefusedByItsPathAndWhatItIs) {
    ASSERT_EQ(Publish(game).status, 0);
    ASSERT_EQ(Host("update").status, 0);
    const FileTree published = ReadTree(cdn.Directory());

    const std::string tree = scratch / "specials";
    WriteTree(tree, game);
    ASSERT_EQ(RunInShell("mkfifo '" + tree + "/data/pipe'"), 0);
    MakeSocketFile(tree + "/socket");
    std::vector<std::string> faults = {R"(Release path "data/pipe" is a FIFO)", R"(Release path "socket" is a socket)"};
    // Where the system lets a test make a device node.
    if (RunInShell("mknod '" + tree + "/null' c 1 3 2>/dev/null") == 0) {
        faults.emplace_back(R"(Release path "null" is a character device)");
    }
    const HostRun refused = Run("qel-publish", {tree, cdn.Directory(), "--key", TrustedKeyPath(), "--url", cdn.Url()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.errors, testing::StartsWith("qel-publish: Every install would refuse this release:\n"));
    for (const std::string& fault : faults) {
        EXPECT_THAT(refused.errors,
                    HasSubstr("\n  " + fault + ", and a release holds only files, directories and links"));
    }
    EXPECT_TRUE(ReadTree(cdn.Directory()) == published);
    EXPECT_THAT(Host("check").out, HasSubstr("Up to date"));
}

}  // namespace
}  // namespace Tarn::Testing
