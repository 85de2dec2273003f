#include <string_view>

#include "core/Files.h"
#include "core/LongPath.h"
#include "data/Sql.h"

namespace Tarn {

Maybe<SqlFileName> NativeSqlFileName(const std::string& filename, const char* vfsName) {
    // ":memory:", an empty name for a temporary database, and URIs are no paths.
    if (filename.empty() || filename.starts_with(':') || filename.starts_with("file:")) {
        return SqlFileName{filename, vfsName};
    }
    const std::string name = LongPathForm(filename, CurrentDirectoryPath);
    // SQLite's own default VFS stops at a few hundred characters; its twin of this name allows as many as Windows.
    // A default that the program has registered in its place stays.
    const sqlite3_vfs* standard = sqlite3_vfs_find(nullptr);
    if (!vfsName && standard && std::string_view(standard->zName) == "win32") {
        return SqlFileName{name, "win32-longpath"};
    }
    return SqlFileName{name, vfsName};
}

}  // namespace Tarn
