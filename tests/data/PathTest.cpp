/*
 * Checks the path functions on literal strings, without touching any files. What counts as a root
 * or an absolute path depends on whether the system's paths have drives, so many expectations are
 * picked at run time by PathsHaveDrives or by the form of the current folder. Both kinds of system
 * are thus described in the same tables, and a run covers the column for its own. Results use
 * forward slashes even where the input has backslashes.
 */
#include "data/Path.h"

#include <gtest/gtest.h>

#include "core/Files.h"

namespace Tarn {
namespace {

using namespace std::string_view_literals;

TEST(Path, KnowsRootsAndAbsolutePaths) {
    // Two leading separators of either kind name a server, which makes the path absolute on every
    // system. The share belongs to the root as well.
    for (const char* root : {"//server", "//server/", "\\\\server\\share", "//server/share/"}) {
        EXPECT_TRUE(IsRootPath(root) && IsAbsolutePath(root)) << root;
    }
    // Where paths have drives, these stand for the current drive.
    for (const char* root : {"/", "\\"})
        EXPECT_TRUE(IsRootPath(root) && IsAbsolutePath(root) != PathsHaveDrives()) << root;
    for (const char* absolute : {"/a", "\\a"}) {
        EXPECT_TRUE(!IsRootPath(absolute) && IsAbsolutePath(absolute) != PathsHaveDrives()) << absolute;
    }
    EXPECT_TRUE(!IsRootPath("//server/share/x") && IsAbsolutePath("//server/share/x"));
    // A drive is a single letter, so "ab:" is an ordinary relative name.
    for (const char* relative : {"", "a", "a/b", "ab:"}) {
        EXPECT_TRUE(!IsRootPath(relative) && !IsAbsolutePath(relative)) << relative;
    }
}

TEST(Path, NormalizesAndSplits) {
    // The functions get the raw path, not the normalized one. Normalizing drops one trailing
    // separator at most beyond collapsing nothing else here, so "a/b//" becomes "a/b/". The stem
    // ends at the last dot, so c.tar.gz gives c.tar. A server root gains a closing slash and is
    // its own parent.
    const struct {
        const char *path, *normalized, *parent, *name, *stem;
    } cases[] = {
        {"", "", "", "", ""},
        {"a\\b\\c.tar.gz", "a/b/c.tar.gz", "a/b", "c.tar.gz", "c.tar"},
        {"a.b/c/", "a.b/c", "a.b", "c", "c"},
        {"a/b//", "a/b/", "a/b", "", ""},
        {"c.txt", "c.txt", "", "c.txt", "c"},
        {"c/", "c", "", "c/", "c/"},
        {"/a", "/a", "/", "a", "a"},
        {"\\\\server\\share", "//server/share/", "//server/share/", "", ""},
        {"//server/share/a", "//server/share/a", "//server/share/", "a", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NormalizePath(c.path), c.normalized);
        EXPECT_EQ(GetParentPath(c.path), c.parent);
        EXPECT_EQ(GetFileName(c.path), c.name);
        EXPECT_EQ(GetFileStem(c.path), c.stem);
    }
}

TEST(Path, JoinsAndResolves) {
    // Joining leaves "." and ".." in place, and only MakeAbsolutePath resolves them. From
    // //server/share/a, the first ".." removes a and the second stops at the share, which gives
    // //server/share/b. A path that is already absolute replaces the base, and an empty base
    // leaves a relative path relative.
    const struct {
        const char *base, *path, *joined, *absolute;
    } cases[] = {
        {"/base", "a/./b/../c", "/base/a/./b/../c", "/base/a/c"},
        {"//server/share/a", "../../b", "//server/share/a/../../b", "//server/share/b"},
        {"/a", "..", "/a/..", "/"},
        {"", "x", "x", "x"},
        {"a/", "", "a", ""},
        {"", "//server/share//x", "//server/share//x", "//server/share/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(JoinPath(c.base, c.path), c.joined);
        // The arguments run the other way round than in JoinPath: first the path, then the base.
        EXPECT_EQ(MakeAbsolutePath(c.path, c.base), c.absolute);
    }
    EXPECT_EQ(JoinPath("a", "b", "c"), "a/b/c");
    EXPECT_TRUE(IsAbsolutePath(CurrentDirectoryPath()));
}

// Windows read "C:cdn", "C:..\\cdn" and "C:" against the current folder of drive C:, and "\\cdn" on the current drive,
// both of which a program may change at any time, and all four passed for absolute.
TEST(Path, AnAbsolutePathNamesItsFolderByItself) {
    const struct {
        const char* path;
        bool withDrives;  // absolute where paths have drives
        bool without;
        const char* reason;  // where it is not absolute, with drives
    } cases[] = {
        {"C:/cdn", true, false, ""},
        {"C:\\cdn", true, false, ""},
        {"c:/", true, false, ""},
        {"\\\\server\\share\\cdn", true, true, ""},
        {"//server/share", true, true, ""},
        {"\\\\?\\C:\\cdn", true, true, ""},
        {"//./C:/cdn", true, true, ""},
        {"C:", false, false, "with no separator after its drive, it is read from that drive's current folder"},
        {"C:cdn", false, false, "with no separator after its drive, it is read from that drive's current folder"},
        {"C:..\\cdn", false, false, "with no separator after its drive, it is read from that drive's current folder"},
        {"\\cdn", false, true, "with no drive, it is read on the current drive"},
        {"/cdn", false, true, "with no drive, it is read on the current drive"},
        {"/", false, true, "with no drive, it is read on the current drive"},
        {"cdn", false, false, "it is read from the current folder"},
        {"./cdn", false, false, "it is read from the current folder"},
        {"../cdn", false, false, "it is read from the current folder"},
        {"", false, false, "it is read from the current folder"},
    };
    const bool hasDrives = PathsHaveDrives();
    // Compares the answer with the running system: a current folder that starts with '/' means
    // that there are no drives.
    EXPECT_EQ(hasDrives, !CurrentDirectoryPath().starts_with('/'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const bool absolute = hasDrives ? c.withDrives : c.without;
        EXPECT_EQ(IsAbsolutePath(c.path), absolute);
        const Maybe<void> checked = CheckAbsolutePath(c.path);
        EXPECT_EQ(checked.Ok(), absolute);
        // An absolute path has no failure to look at.
        if (checked) continue;
        EXPECT_EQ(checked.GetFailure().GetCode(), FailureCode::InvalidArgument);
        // Without drives, a path that is not absolute can only be read from the current folder, so
        // the table's reasons apply to systems with drives alone.
        const std::string reason = hasDrives ? c.reason : "it is read from the current folder";
        EXPECT_EQ(checked.GetFailure().Message(),
                  "\"" + std::string(c.path) + "\" is no absolute path: " + reason + ", which may change at any time");
    }
}

// A Linux folder named "x:" was read as a drive, so "/games/x:/install" led to "x:/install" below the working folder.
TEST(Path, ADriveIsReadOnlyWhereTheSystemHasDrives) {
    const bool hasDrives = !CurrentDirectoryPath().starts_with('/');
    // The bare "C:" counts as a root although it is not an absolute path, so code must not infer
    // one from the other.
    for (const char* root : {"C:", "C:/", "C:\\"}) EXPECT_EQ(IsRootPath(root), hasDrives) << root;
    EXPECT_EQ(IsAbsolutePath("C:/x"), hasDrives);
    // With drives, "C:" is a root that ".." cannot leave, so "C:/../x" resolves to C:/x. Without
    // them it is a plain folder name that ".." removes, which leaves /base/x. Likewise D:/y/.
    // replaces its base in the first case and is appended to it in the second.
    const struct {
        const char *base, *path, *joinedWithDrives, *absoluteWithDrives, *joinedWithout, *absoluteWithout;
    } cases[] = {
        {"C:\\a", "b\\c", "C:/a/b/c", "C:/a/b/c", "C:/a/b/c", "/base/C:/a/b/c"},
        {"C:", "../x", "C:/../x", "C:/x", "C:/../x", "/base/x"},
        {"C:/a", "D:/y/.", "D:/y/.", "D:/y", "C:/a/D:/y/.", "/base/C:/a/D:/y"},
        {"/games/x:", "install", "/games/x:/install", "/games/x:/install", "/games/x:/install", "/games/x:/install"},
        {"/games", "x:/install", "x:/install", "x:/install", "/games/x:/install", "/games/x:/install"},
        {"", "C://x", "C://x", "C:/x", "C://x", "/base/C:/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " and " + c.path);
        EXPECT_EQ(JoinPath(c.base, c.path), hasDrives ? c.joinedWithDrives : c.joinedWithout);
        const std::string joined = JoinPath(c.base, c.path);
        EXPECT_EQ(MakeAbsolutePath(joined, hasDrives ? "C:/base" : "/base"),
                  hasDrives ? c.absoluteWithDrives : c.absoluteWithout);
    }
    // The root keeps its slash as a parent, while a folder that happens to be named "C:" has none.
    EXPECT_EQ(GetParentPath("C:\\Games\\"), hasDrives ? "C:/" : "C:");
    EXPECT_EQ(GetParentPath("/games/x:/install"), "/games/x:");
    EXPECT_EQ(SplitPath("/games/x:/install").names, (std::vector<std::string>{"games", "x:", "install"}));
}

TEST(Path, SafeNamesCannotLeaveTheirDirectory) {
    // Only the exact names "." and ".." are special, so "..a" and ".hidden" pass.
    for (const std::string_view name : {"a"sv, "..a"sv, ".hidden"sv, "a b~"sv, "é"sv}) {
        EXPECT_TRUE(IsSafePathComponent(name) && IsSafeRelativePath(name)) << name;
    }
    // The literals need their sv suffix: as a plain C string, "a\0b" would end at the zero byte
    // and be tested as "a". The colon is refused anywhere in a name, which covers drives and
    // Windows file streams alike.
    for (const std::string_view name : {""sv, "."sv, ".."sv, "/a"sv, "a\\b"sv, "C:a"sv, "a:stream"sv, "a\0b"sv}) {
        EXPECT_FALSE(IsSafePathComponent(name) || IsSafeRelativePath(name)) << name;
    }
    // A slash separates components, so it is refused within one but accepted in a relative path,
    // where each component is then checked, as "a/C:" shows.
    EXPECT_FALSE(IsSafePathComponent("a/b"));
    EXPECT_TRUE(IsSafeRelativePath("a/b/c.txt"));
    for (const char* path : {"a/../b", "a//b", "a/", "a/./b", "a/C:"}) EXPECT_FALSE(IsSafeRelativePath(path)) << path;
}

}  // namespace
}  // namespace Tarn
