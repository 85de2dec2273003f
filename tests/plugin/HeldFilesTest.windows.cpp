#include "core/Files.h"
#include "core/Ownership.h"
#include "core/windows/Win32.h"
#include "tests/plugin/IdleProcess.h"
#include "tests/plugin/PatcherFixture.h"
#include "tests/support/ReadOnlyMarkWatch.h"

// The entry of this program's import table through which it reaches Windows.
namespace Tarn::Client::QelPatch {
namespace {

// Whether another process has the file open, which then opens for nobody that shares it with none.
bool IsHeld(const std::string& path) {
    const UniqueHandle file =
        OwnHandle(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return !file && GetLastError() == ERROR_SHARING_VIOLATION;
}

bool IsReadOnly(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

class HeldFilesTest : public PatcherFixture {};

// A read-only game file that is also named outside the install, and that another program holds open, which keeps a
// new file from taking its name. Its deletion took the mark off, deleted the name and put the mark back, so that a kill
// in between left the file outside writable for good. The name stays now, the update fails naming it, and the mark
// never leaves the file; once the other program has let go, the next update deletes the name.
TEST_F(HeldFilesTest, AReadOnlyFileThatIsNamedOutsideAndHeldOpenKeepsItsMark) {
    FileTree files = {{"Qelric.exe", RandomBytes(3000, 1)}, {"DATA/map.bin", RandomBytes(30'000, 2)}};
    cdn.Publish(files);
    Start();
    Patch();
    ASSERT_EQ(ReadTree(install / "Game"), files);

    const TempDirectory elsewhere;
    const std::string outside = elsewhere / "map.bin";
    const std::string inside = install / "Game/DATA/map.bin";
    ASSERT_TRUE(CreateHardLinkW(Utf8ToWide(outside).c_str(), Utf8ToWide(inside).c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(outside).c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string content = files["DATA/map.bin"];
    files.erase("DATA/map.bin");
    cdn.Publish(files);
    {
        const IdleProcess holder(elsewhere / "holder.exe", "--hold \"" + outside + "\"");
        for (int tries = 0; !IsHeld(outside) && tries < 3000; ++tries) Sleep(10);
        ASSERT_TRUE(IsHeld(outside));
        const auto watch = Testing::WatchReadOnlyMark(outside);
        Check();
        Patch();
        EXPECT_TRUE(Logged("Error deleting file DATA/map.bin"));
        EXPECT_TRUE(Logged("DATA/map.bin stays: it is read-only and has other names"));
        EXPECT_FALSE(Logged("Performing full repair"));
        EXPECT_TRUE(IsFile(inside));
        EXPECT_THAT(Testing::watchedAttributes, testing::Not(testing::IsEmpty()));
        for (const DWORD attributes : Testing::watchedAttributes) {
            EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << attributes;
        }
        EXPECT_TRUE(IsReadOnly(outside));
    }

    Patch();
    EXPECT_FALSE(IsFile(inside));
    EXPECT_TRUE(IsFile(install / "Game/Qelric.exe"));
    EXPECT_TRUE(IsReadOnly(outside));
    EXPECT_TRUE(ReadTestFile(outside) == content);
    SetFileAttributesW(Utf8ToWide(outside).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
