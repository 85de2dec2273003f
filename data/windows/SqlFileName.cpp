#include "core/Files.h"
#include "core/LongPath.h"
#include "data/Sql.h"

namespace Tarn {

SqlFileName NativeSqlFileName(const std::string& filename, const char* vfsName) {
    // ":memory:", an empty name for a temporary database, and URIs are no paths.
    if (filename.empty() || filename.starts_with(':') || filename.starts_with("file:")) return {filename, vfsName};
    // SQLite's Windows VFS of this name allows names as long as Windows does; the default one stops at a few hundred
    // characters.
    return {LongPathForm(filename, CurrentDirectoryPath), vfsName ? vfsName : "win32-longpath"};
}

}  // namespace Tarn
