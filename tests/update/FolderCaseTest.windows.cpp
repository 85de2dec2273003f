// Windows takes names that differ only in case for one, and so does the update.
#include <filesystem>

#include "data/PathId.h"
#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

using testing::IsEmpty;

TEST(FolderCaseTest, AFolderSpelledOtherwiseOnDiskIsTheReleasesOwn) {
    const FileTree files = {{"DATA/a", RandomBytes(6000, 1)}, {"DATA/b", "small"}};
    TestCdn cdn;
    const TestRelease release = cdn.Publish(files);
    TestInstall install;
    install.target.onlyKnownPaths = true;
    ASSERT_OK(install.Run(release));
    // As the player's disk has it. A rename that changes only the case may change nothing.
    std::filesystem::rename(install / "DATA", install / "moving");
    std::filesystem::rename(install / "moving", install / "data");
    const FileTree onDisk = {{"data/a", files.at("DATA/a")}, {"data/b", "small"}};
    ASSERT_TRUE(ReadTree(install.target.installPath) == onDisk);

    install.fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
        const bool reads = operation == "GetAttributes" || operation == "ListDirectory" || operation == "OpenForRead" ||
                           path.ends_with(".manifest");
        EXPECT_TRUE(reads) << operation << " " << path;
        return kSuccess;
    });
    ASSERT_OK(install.Run(release));
    install.fileSystem.SetHook(nullptr);
    EXPECT_THAT(install.Requests(), IsEmpty());
    EXPECT_THAT(install.log.Events("updater.partial_repair"), IsEmpty());

    // A repair mends the damage in place, and neither deletes nor renames the folder.
    install.DamageFile("DATA/a", 0, TestInstall::Damage::Noticeable);
    install.target.repairFirst = true;
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(ReadTree(install.target.installPath) == onDisk);
    EXPECT_EQ(install.FetchedChunks(release).size(), 1u);
    EXPECT_EQ(install.RecordedChunks(), ChunkIdsOf(release));
    EXPECT_TRUE(*install.OpenDatabase()->FindFile(PathIdHash("DATA/a")));
}

}  // namespace
}  // namespace Tarn::Testing
