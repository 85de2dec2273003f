#include "core/LongPath.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/Assertions.h"

namespace Tarn::Testing {
namespace {

TEST(LongPathForm, IsTheAbsolutePathWithBackslashesBehindThePrefix) {
    // Going up stops at the root, and a share counts as one: \\server\share\..\..\x keeps
    // server\share. A drive without a slash, as in d:x, uses the current directory if that is on
    // the same drive, whatever the letter's case. E:x is on another drive and starts at that
    // drive's root.
    const struct {
        std::string path;
        std::string currentDirectory;
        std::string form;
    } cases[] = {
        {"C:/Games/Qelric/Game.db", "", R"(\\?\C:\Games\Qelric\Game.db)"},
        {R"(c:\a\\b\.\c\..\d\)", "", R"(\\?\c:\a\b\d)"},
        {"C:/", "", R"(\\?\C:\)"},
        {"C:/..", "", R"(\\?\C:\)"},
        {"//server/share/a/b", "", R"(\\?\UNC\server\share\a\b)"},
        {R"(\\server\share\..\..\x)", "", R"(\\?\UNC\server\share\x)"},
        {"//server/share", "", R"(\\?\UNC\server\share\)"},
        {"//server/", "", R"(\\?\UNC\server\)"},
        // Relative paths, against the current directory.
        {"Logs/qel-host.log", "D:/install", R"(\\?\D:\install\Logs\qel-host.log)"},
        {"../x", R"(D:\install\)", R"(\\?\D:\x)"},
        {".", "D:/install", R"(\\?\D:\install)"},
        {"a", "//server/share/dir", R"(\\?\UNC\server\share\dir\a)"},
        {"/Program Files/x", "D:/install", R"(\\?\D:\Program Files\x)"},
        {"/x", "//server/share/dir", R"(\\?\UNC\server\share\x)"},
        {"d:x", "D:/install", R"(\\?\D:\install\x)"},
        {"E:x", "D:/install", R"(\\?\E:\x)"},
        {"a", R"(\\?\D:\install)", R"(\\?\D:\install\a)"},
        {"../a", R"(\\?\UNC\server\share\dir)", R"(\\?\UNC\server\share\a)"},
        // Already in a form that Windows reads as it stands.
        {R"(\\?\C:\a\..\b)", "", R"(\\?\C:\a\..\b)"},
        {"//?/UNC/server/share", "", R"(\\?\UNC\server\share)"},
        {R"(\\.\pipe\name)", "", R"(\\.\pipe\name)"},
        // Nothing to resolve against.
        {"a/b", "", R"(a\b)"},
        {"a/b", "relative", R"(a\b)"},
        {"", "", ""},
    };
    for (const auto& [path, currentDirectory, form] : cases) {
        EXPECT_EQ(LongPathForm(path, [&] { return currentDirectory; }), form) << path << " in " << currentDirectory;
    }
    // A path that is absolute needs no current directory, which takes a system call to find.
    EXPECT_EQ(LongPathForm("C:/a", []() -> std::string { throw std::logic_error("asked"); }), R"(\\?\C:\a)");
}

TEST(LongPathForm, KeepsAPathOfAnyLength) {
    std::string path = "C:";
    // Forty levels make 472 characters, well beyond MAX_PATH.
    for (int level = 0; level < 40; ++level) path += "/directory" + std::to_string(level);
    // Leaves out the drive, which the expected text puts back behind the prefix.
    std::string form = path.substr(2);
    std::ranges::replace(form, '/', '\\');
    EXPECT_EQ(LongPathForm(path, [] { return std::string(); }), R"(\\?\C:)" + form);
}

}  // namespace
}  // namespace Tarn::Testing
