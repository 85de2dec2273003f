#include "update/execute/InstallNames.h"

#include <vector>

#include "data/PatchDiskFileSystem.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

// The real disk, which lists the folders that are asked about.
class AskedFolders : public PatchDiskFileSystem {
public:
    Maybe<void> CheckOwnName(const std::string& path) override {
        asked.push_back(path);
        return PatchDiskFileSystem::CheckOwnName(path);
    }

    std::vector<std::string> asked;
};

// Each folder is asked about once while it stands; a deleted one, and every folder below it, again.
TEST(InstallNames, AsksAgainOnlyAboutTheFoldersThatADeletionTook) {
    const TempDirectory root;
    AskedFolders disk;
    for (const char* folder : {"a/b/c", "a-b", "a0"}) ASSERT_OK(disk.CreateDirectories(root / folder));
    InstallNames names(disk, root.Path());
    for (const char* path : {"a/b/c/x.bin", "a-b/x.bin", "a0/x.bin"}) ASSERT_OK(names.CheckFolders(path));
    EXPECT_EQ(disk.asked.size(), 5u);

    disk.asked.clear();
    ASSERT_OK(names.CheckFolders("a/b/c/y.bin"));
    EXPECT_TRUE(disk.asked.empty());

    names.Forget("a/b");
    for (const char* path : {"a/b/c/x.bin", "a-b/x.bin", "a0/x.bin"}) ASSERT_OK(names.CheckFolders(path));
    EXPECT_EQ(disk.asked, (std::vector<std::string>{root / "a/b", root / "a/b/c"}));
}

}  // namespace
}  // namespace Tarn::Testing
