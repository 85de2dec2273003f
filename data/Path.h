// Entry header.
// Path arithmetic on UTF-8 text, the same on every system but for DiskPathKey and StartsWithDrive. "/" and "\" both
// separate, and results use "/". The roots are "/", a drive ("C:/", only where StartsWithDrive holds for it) and a
// network share ("//server/share/"). Nothing here fails or touches the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tarn {

// Whether the path starts with a drive, "C:", as this system reads it: on Windows when its second character is ":";
// elsewhere never, as there "C:" is a name like any other.
bool StartsWithDrive(std::string_view path);

bool IsRootPath(std::string_view path);
// Whether it starts with a separator or a drive.
bool IsAbsolutePath(std::string_view path);

// A root ends with "/", and any other path loses one trailing "/".
std::string NormalizePath(std::string_view path);

// A second path that is absolute replaces the first.
std::string JoinPath(std::string_view first, std::string_view second);
std::string JoinPath(std::string_view first, std::string_view second, std::string_view third);

// A root is its own parent, and a single name has the empty one.
std::string GetParentPath(std::string_view path);
// The last component; empty for a root.
std::string GetFileName(std::string_view path);
// The last component up to its last ".".
std::string GetFileStem(std::string_view path);

struct PathComponents {
    std::string root;                // empty for a relative path
    std::vector<std::string> names;  // outermost first
};
PathComponents SplitPath(std::string_view path);

// Joins a relative path to the base, then resolves "." and ".." without ever leaving the root. Empty stays empty.
std::string MakeAbsolutePath(std::string_view path, std::string_view base);

// Whether a name from outside can only mean an entry of the directory that it is joined to: it is not empty, "." or
// "..", and holds no "/", "\", ":" or NUL.
bool IsSafePathComponent(std::string_view name);
// Whether the path is one or more safe components joined by "/".
bool IsSafeRelativePath(std::string_view path);

// What the disk goes by when it looks up a path: two paths with the same key name the same file. Windows takes names
// that differ only in case for one, so there it is the path folded as Windows compares names (FoldNameCase); elsewhere
// it is the path itself.
std::string DiskPathKey(std::string_view path);

}  // namespace Tarn
