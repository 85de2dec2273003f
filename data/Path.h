// Entry header.
// Path arithmetic on UTF-8 text, the same on every system but for DiskPathKey and for what hangs on whether paths have
// drives. "/" and "\" both separate, and results use "/". The roots are "/", a drive ("C:/", only where StartsWithDrive
// holds for it) and a network share ("//server/share/"). Nothing here touches the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Maybe.h"

namespace Tarn {

// Whether the system's paths have drives: on Windows they do.
bool PathsHaveDrives();

// Whether the path starts with a drive, "C:", as this system reads it: on Windows when its second character is ":";
// elsewhere never, as there "C:" is a name like any other.
bool StartsWithDrive(std::string_view path);

bool IsRootPath(std::string_view path);
// Whether the path names its file or folder by itself, whatever the current folder and drive are. Where paths have
// drives, it starts with a drive and a separator ("C:/") or with two separators, as a share ("//server/share/") and
// the long and device forms ("//?/C:/", "//./C:/") do; a drive alone ("C:", "C:cdn") stands for the current folder of
// that drive, and one separator ("/cdn") for the current drive. Elsewhere it starts with a separator.
bool IsAbsolutePath(std::string_view path);
// Fails with InvalidArgument unless the path is absolute, naming it and what the system would read it against.
Maybe<void> CheckAbsolutePath(std::string_view path);

// A root ends with "/", and any other path loses one trailing "/".
std::string NormalizePath(std::string_view path);

// A second path that starts with a root, or with a drive, replaces the first.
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
