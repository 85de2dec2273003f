// Symbolic links and the executable bit, which Wine cannot show.
#include <filesystem>

#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

class LinksTest : public testing::Test {
protected:
    // The result is dereferenced unchecked, so ask just for paths whose lookup must succeed.
    FileAttributes Attributes(const std::string& path) { return *install.fileSystem.GetAttributes(install / path); }

    TestCdn cdn;
    TestInstall install;
};

// Each name in the first release meets its own kind of change in the second: a link gets a new
// target, a link goes away, a file loses its executable bit, and a link and a file trade kinds.
TEST_F(LinksTest, LinksAndExecutablesFollowTheRelease) {
    const TestRelease first = cdn.PublishSource({.files = {{.path = "dir/retargeted", .symlink = "one"},
                                                           {.path = "dropped", .symlink = "nowhere"},
                                                           {.path = "run", .contents = "#!", .executable = true},
                                                           {.path = "toFile", .symlink = "run"},
                                                           {.path = "toLink", .contents = "file"}}});
    ASSERT_OK(install.Run(first));
    EXPECT_EQ(Attributes("run").permissions, kExecutablePermission);

    // A repair drops the links, and the update brings them back.
    install.target.repairFirst = true;
    ASSERT_OK(install.Run(first));
    EXPECT_EQ(Attributes("dir/retargeted").symlinkTarget, "one");
    EXPECT_THAT(install.Requests(), testing::IsEmpty());

    install.target.repairFirst = false;
    // The old link toFile points at run, so writing its new contents through the link would turn
    // run into "file". The check of run below would catch that.
    ASSERT_OK(install.Run(cdn.PublishSource({.files = {{.path = "dir/retargeted", .symlink = "two"},
                                                       {.path = "run", .contents = "#!"},
                                                       {.path = "toFile", .contents = "file"},
                                                       {.path = "toLink", .symlink = "run"}}})));
    EXPECT_THAT(install.log.Events("updater.partial_repair"), testing::IsEmpty());
    EXPECT_EQ(Attributes("dir/retargeted").symlinkTarget, "two");
    EXPECT_EQ(Attributes("toLink").symlinkTarget, "run");
    // The bytes of run are the same in both releases, so the permission has to be reset even
    // though the contents need no change.
    EXPECT_EQ(Attributes("run").permissions, 0u);
    EXPECT_EQ(ReadTestFile(install / "run"), "#!");
    EXPECT_EQ(ReadTestFile(install / "toFile"), "file");
    EXPECT_FALSE(*install.fileSystem.PathExists(install / "dropped"));
}

TEST_F(LinksTest, NothingOutsideTheInstallIsWrittenOrDeleted) {
    const FileTree outside = {{"a", "mine"}};
    WriteTree(install.directory / "outside", outside);
    ASSERT_OK(install.Run(cdn.PublishSource({.files = {{.path = "dir", .symlink = "../outside"}}})));

    // A link of the last release is now a directory, and a foreign name reads as a path.
    WriteTestFile(install / "..\\outside\\a", "");
    // Following the old link dir would write "new" over outside/a, and taking the backslashes for
    // separators would lead a deletion of that name to the same file.
    ASSERT_OK(install.Run(cdn.Publish({{"dir/a", "new"}})));
    EXPECT_EQ(ReadTestFile(install / "dir/a"), "new");

    // A link that the repair leaves alone lies at the path of a new file, and cannot be deleted.
    ASSERT_OK(install.fileSystem.CreateSymlink(install / "b", "../outside/a"));
    install.target.preservedPaths = {"b"};
    install.fileSystem.FailOn("DeletePath", "/b", FailureCode::FileLocked);
    const TestRelease release = cdn.Publish({{"b", "new"}});
    // The failed run leaves the link in place, so a second run must stop in the same way instead
    // of writing through it.
    for (int run = 0; run < 2; ++run) {
        EXPECT_FAILS(install.Run(release), FailureCode::FileLocked, "A symbolic link is in the way");
    }
    EXPECT_EQ(ReadTree(install.directory / "outside"), outside);
}

TEST_F(LinksTest, FilesBesideTheInstallReplaceALinkAtTheirName) {
    const TestRelease first = cdn.Publish({{"a", "first"}});
    // The new b holds the bytes that a had, so the old contents are still wanted while a itself is
    // replaced.
    const TestRelease second = cdn.Publish({{"a", "second"}, {"b", "first"}});
    for (const char* name : {"Game.db-chunks", "Game.db-journal", "Game.db", "Game.manifest"}) {
        SCOPED_TRACE(name);
        // A fresh install for each name keeps the link of one pass from affecting the next.
        TestInstall each;
        ASSERT_OK(each.Run(first));
        const std::string outside = each.directory / "outside";
        WriteTestFile(outside, "");
        // create_symlink fails on an existing name, so the file has to go first. remove merely
        // returns false if the finished run left no such file.
        std::filesystem::remove(each.directory / name);
        std::filesystem::create_symlink(outside, each.directory / name);

        ASSERT_OK(each.Run(second));
        EXPECT_TRUE(each.Holds({{"a", "second"}, {"b", "first"}}));
        EXPECT_EQ(ReadTestFile(outside), "");
    }
}

}  // namespace
}  // namespace Tarn::Testing
