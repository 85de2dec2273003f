#include "data/Path.h"

#include <gtest/gtest.h>

#include "core/Files.h"

namespace Tarn {
namespace {

using namespace std::string_view_literals;

TEST(Path, KnowsRootsAndAbsolutePaths) {
    for (const char* root :
         {"/", "\\", "C:", "C:/", "C:\\", "//server", "//server/", "\\\\server\\share", "//server/share/"}) {
        EXPECT_TRUE(IsRootPath(root) && IsAbsolutePath(root)) << root;
    }
    for (const char* absolute : {"/a", "\\a", "C:/x", "C:x", "//server/share/x"}) {
        EXPECT_TRUE(!IsRootPath(absolute) && IsAbsolutePath(absolute)) << absolute;
    }
    for (const char* relative : {"", "a", "a/b", "ab:"}) {
        EXPECT_TRUE(!IsRootPath(relative) && !IsAbsolutePath(relative)) << relative;
    }
}

TEST(Path, NormalizesAndSplits) {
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
        {"C:", "C:/", "C:/", "", ""},
        {"C:\\Games\\", "C:/Games", "C:/", "Games", "Games"},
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
    const struct {
        const char *base, *path, *joined, *absolute;
    } cases[] = {
        {"C:\\a", "b\\c", "C:/a/b/c", "C:/a/b/c"},
        {"C:", "../x", "C:/../x", "C:/x"},
        {"C:/base", "a/./b/../c", "C:/base/a/./b/../c", "C:/base/a/c"},
        {"C:/a", "D:/y/.", "D:/y/.", "D:/y"},
        {"//server/share/a", "../../b", "//server/share/a/../../b", "//server/share/b"},
        {"/a", "..", "/a/..", "/"},
        {"", "x", "x", "x"},
        {"a/", "", "a", ""},
        {"", "C://x", "C://x", "C:/x"},
        {"", "//server/share//x", "//server/share//x", "//server/share/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(JoinPath(c.base, c.path), c.joined);
        EXPECT_EQ(MakeAbsolutePath(c.path, c.base), c.absolute);
    }
    EXPECT_EQ(JoinPath("a", "b", "c"), "a/b/c");
    EXPECT_TRUE(IsAbsolutePath(CurrentDirectoryPath()));
}

TEST(Path, SafeNamesCannotLeaveTheirDirectory) {
    for (const std::string_view name : {"a"sv, "..a"sv, ".hidden"sv, "a b~"sv, "é"sv}) {
        EXPECT_TRUE(IsSafePathComponent(name) && IsSafeRelativePath(name)) << name;
    }
    for (const std::string_view name : {""sv, "."sv, ".."sv, "/a"sv, "a\\b"sv, "C:a"sv, "a:stream"sv, "a\0b"sv}) {
        EXPECT_FALSE(IsSafePathComponent(name) || IsSafeRelativePath(name)) << name;
    }
    EXPECT_FALSE(IsSafePathComponent("a/b"));
    EXPECT_TRUE(IsSafeRelativePath("a/b/c.txt"));
    for (const char* path : {"a/../b", "a//b", "a/", "a/./b", "a/C:"}) EXPECT_FALSE(IsSafeRelativePath(path)) << path;
}

}  // namespace
}  // namespace Tarn
