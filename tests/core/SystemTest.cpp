/*
 * Checks the helpers that face the operating system: times, UUIDs, UTF-8 file paths, the detection
 * of the kind of installation and the trace filter. The file tests work in a TempDirectory. The
 * deep-directory test also moves the process's working directory, so it has to go back before it
 * ends.
 */
#include <filesystem>

#include "core/Clock.h"
#include "core/Files.h"
#include "core/InstallInfo.h"
#include "core/NativePath.h"
#include "core/Tracing.h"
#include "core/Uuid.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

namespace Tarn {
namespace {

using namespace std::chrono_literals;
using namespace Testing;

TEST(Clock, FormatsUtcTimes) {
    EXPECT_EQ(FormatIso8601Utc(86'400'042ms), "1970-01-02T00:00:00.042Z");
    // 2100 is no leap year, so 1 March directly follows 28 February. Whole seconds print without a
    // fraction.
    EXPECT_EQ(FormatIso8601Utc(4'107'585'599s), "2100-03-01T11:59:59Z");
    EXPECT_EQ(FormatIso8601Utc(-1ms), "");
    EXPECT_EQ(FileTimeToTimePoint(0).time_since_epoch().count(), 0);
    // File times count steps of 100 ns from 1601. This value is one step past 1970 and has to
    // survive as 1.
    EXPECT_EQ(FileTimeToTimePoint(0x019DB1DED53E8001).time_since_epoch().count(), 1);
}

TEST(Uuid, IsRandomAndPrintsInStorageOrder) {
    EXPECT_NE(CreateUuid(), CreateUuid());
    EXPECT_EQ(FormatUuidText({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255}),
              "00010203-0405-0607-0809-0a0b0c0d0eff");
}

TEST(Files, TakeUtf8Paths) {
    const TempDirectory temp;
    EXPECT_TRUE(CreateDirectoryIfMissing(temp / "Grüße"));
    // A directory that already exists counts as success.
    EXPECT_TRUE(CreateDirectoryIfMissing(temp / "Grüße"));
    WriteTestFile(temp / "Grüße/€", "x");
    EXPECT_TRUE(IsFile(temp / "Grüße/€"));
    EXPECT_FALSE(IsFile(temp / "Grüße"));
    const FileStream file = OpenFileUtf8(temp / "Grüße/€", "rb");
    ASSERT_TRUE(file);
    EXPECT_EQ(std::fgetc(file.get()), 'x');
}

TEST(InstallInfo, MarkersDecideTheKindAndTheRoot) {
    struct Case {
        std::string directory;
        std::vector<std::string> markers;  // a folder is marked by a file in it
        InstallKind kind;
        std::string root;
    };
    // SILO in the path moves the root up to x in the first case, but not in the third, whose kind
    // is Other. The launcher's root is the sibling Game even though QelricClient is there too.
    const Case cases[] = {
        {"x//SILO/projects/game", {"ASSETS/a"}, InstallKind::LegacyDistribution, "x"},
        {"x/SILOX/y", {"a"}, InstallKind::LegacyDistribution, "x/SILOX/y"},
        {"x/SILO/y", {"QelricClient.db"}, InstallKind::Other, "x/SILO/y"},
        {"x/Launcher", {"a", "../QelricClient/a", "../Game/a"}, InstallKind::LegacyLauncher, "x/Game"},
        {"x/WorkTree", {"Forge/a"}, InstallKind::DeveloperBuild, "x/WorkTree"},
        {"x/tie", {"STAGES/a", "../setupcatalog"}, InstallKind::Other, "x/tie"},
    };
    for (const Case& c : cases) {
        const TempDirectory temp;
        for (const std::string& marker : c.markers) WriteTestFile(temp / c.directory + "/" + marker, "");
        const InstallInfo info = DetectInstallKind(temp / c.directory);
        EXPECT_EQ(info.kind, c.kind) << c.directory;
        EXPECT_EQ(GetLogsDirectory(info), temp / c.root + "/Logs/");
        // No marker creates Logs, so it exists because of the calls above.
        EXPECT_TRUE(IsDirectory(temp / c.root + "/Logs"));
    }
}

TEST(InstallInfo, NeedsAReadableWorkingDirectoryOfAnyLength) {
    EXPECT_EQ(GetLogsDirectory(DetectInstallKind("")), std::nullopt);

    // Beyond PATH_MAX, which no call takes as a whole path, so the way down and up is one step at a time. A Windows
    // program without a long-path manifest may set no working directory of MAX_PATH characters or more; Wine doesn't
    // refuse one, but overruns its own record of it, which corrupts the process, so the walk stops short of that there.
    namespace fs = std::filesystem;
    const TempDirectory temp;
    // A colon in second place means a drive letter, since a POSIX absolute path begins with a
    // slash.
    const bool hasDrives = temp.Path()[1] == ':';
    constexpr size_t kMaxPath = 260;
    const fs::path name(std::string(hasDrives ? 20 : 200, 'd'));
    const size_t goal = hasDrives ? kMaxPath - 1 : temp.Path().size() + 5000;
    const fs::path before = fs::current_path();
    fs::current_path(NativePath(temp.Path()));
    std::string deep = temp.Path();
    int depth = 0;
    // The bound counts the separator and the next name before the step is taken. Refusals land in
    // the error code, so they end the walk instead of throwing.
    for (std::error_code refused; deep.size() + 1 + name.native().size() <= goal;) {
        fs::create_directory(name, refused);
        if (!refused) fs::current_path(name, refused);
        if (refused) {
            // The directory may have been created but not entered, and the way up removes just the
            // levels counted in depth.
            fs::remove(name, refused);
            break;
        }
        deep += "/" + PathText(name);
        ++depth;
    }
    // Has to be read at the bottom, before the way up removes the directories.
    const std::string read = DetectInstallKind(CurrentDirectoryPath()).workingDirectory;
    for (; depth > 0; --depth) {
        // A directory is removed by its short name from its parent, as the whole path may be too
        // long for a call.
        fs::current_path("..");
        fs::remove(name);
    }
    // Comes before the skip below, which returns from the test, and before temp is deleted.
    fs::current_path(before);

    // A step adds 201 characters, so this skips if fewer than two succeeded.
    if (!hasDrives && deep.size() < temp.Path().size() + 400) {
        GTEST_SKIP() << "This system has no long working directories";
    }
    EXPECT_EQ(read, deep);
}

TEST(Tracing, AdmitsWhatTheControllerAskedFor) {
    StartTracing();
    EXPECT_FALSE(TraceFilter{}.Admits(0, 0));
    EXPECT_TRUE((TraceFilter{true, 2, 1, 0}.Admits(0, 1)));
    // Level 3 is above the filter's 2.
    EXPECT_FALSE((TraceFilter{true, 2, 1, 0}.Admits(3, 1)));
    // The last value needs both bits of 3, and 1 has just one of them.
    EXPECT_FALSE((TraceFilter{true, 0, 1, 3}.Admits(0, 1)));
}

}  // namespace
}  // namespace Tarn
