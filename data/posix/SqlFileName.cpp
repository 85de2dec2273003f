#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "core/CheckedFormat.h"
#include "core/Files.h"
#include "data/Path.h"
#include "data/Sql.h"
#include "data/posix/FileErrors.h"

namespace Tarn {
namespace {

// The longest name that SQLite derives from a database's, that of its rollback journal.
constexpr std::string_view kLongestSuffix = "-journal";

// Takes a name as it is given: it is one of those made below, whose link to the directory SQLite's own VFS would
// follow back to the long path. A link at the file's own name is still refused where the caller asks for that.
int TakeFullPathnameAsGiven(sqlite3_vfs*, const char* name, int size, char* out) {
    const size_t length = std::strlen(name);
    if (length >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    struct stat status {};
    return lstat(name, &status) == 0 && S_ISLNK(status.st_mode) ? SQLITE_OK_SYMLINK : SQLITE_OK;
}

// SQLite's default VFS in all but its reading of names. Null when the default is not the system's own.
const char* ShortNameVfs() {
    static const char* const name = []() -> const char* {
        const sqlite3_vfs* standard = sqlite3_vfs_find(nullptr);
        if (!standard || std::string_view(standard->zName) != "unix") return nullptr;
        static sqlite3_vfs vfs = *standard;
        vfs.zName = "unix-directory-descriptor";
        vfs.xFullPathname = TakeFullPathnameAsGiven;
        vfs.pNext = nullptr;
        return sqlite3_vfs_register(&vfs, /*makeDflt=*/0) == SQLITE_OK ? vfs.zName : nullptr;
    }();
    return name;
}

void CloseDescriptor(int* descriptor) {
    close(*descriptor);
    delete descriptor;
}

}  // namespace

// SQLite's default VFS takes names of no more than a few hundred bytes, and the journal's is the database's and more.
// A longer one reaches the file through a descriptor of its directory, as "/proc/self/fd/N/Game.db", which is short
// whatever the directory's path. The descriptor stays open for as long as the name is used. Where /proc can't be
// reached, as in a mount namespace without it, no name reaches the file.
Maybe<SqlFileName> NativeSqlFileName(const std::string& filename, const char* vfsName) {
    // ":memory:", an empty name for a temporary database, and URIs are no paths.
    if (vfsName || filename.empty() || filename.starts_with(':') || filename.starts_with("file:")) {
        return SqlFileName{filename, vfsName};
    }
    // SQLite reads a relative name in the working directory.
    const size_t length = filename.size() + (filename.starts_with('/') ? 0 : CurrentDirectoryPath().size() + 1);
    const sqlite3_vfs* standard = sqlite3_vfs_find(nullptr);
    if (!standard || length + kLongestSuffix.size() < static_cast<size_t>(standard->mxPathname)) {
        return SqlFileName{filename, vfsName};
    }
    const char* shortNameVfs = ShortNameVfs();
    if (!shortNameVfs) return SqlFileName{filename, vfsName};
    const int directory = open(GetParentPath(filename).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return SqlFileName{filename, vfsName};  // SQLite then tells why it can't open the name
    const std::shared_ptr<int> reach(new int(directory), CloseDescriptor);
    const std::string folder = CheckedFormat("/proc/self/fd/%1", directory);
    if (struct stat status{}; stat(folder.c_str(), &status) != 0) {
        return AddFailureContext(PosixErrorText(folder).WithCode(FailureCode::InvalidArgument),
                                 "The path {path} is longer than the {limit} bytes that SQLite takes, and its folder "
                                 "can't be reached by the short name {name}",
                                 filename, standard->mxPathname - kLongestSuffix.size() - 1, folder);
    }
    return SqlFileName{CheckedFormat("%1/%2", folder, GetFileName(filename)), shortNameVfs, reach};
}

}  // namespace Tarn
