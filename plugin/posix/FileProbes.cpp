#include <sys/stat.h>
#include <unistd.h>

#include "core/SystemError.h"
#include "plugin/SystemProbes.h"

namespace Tarn::Client::QelPatch {

Maybe<bool> HasBrokenPermissions(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return MakeLastErrorFailure("Error getting the mode of {path}", path);

    mode_t modify = S_IROTH | S_IWOTH;
    if (status.st_uid == geteuid()) {
        modify = S_IRUSR | S_IWUSR;
    } else if (status.st_gid == getegid() || group_member(status.st_gid)) {
        modify = S_IRGRP | S_IWGRP;
    }
    return (status.st_mode & modify) != modify;
}

bool IsSystemFolder(const std::string& path) {
    struct stat folder;
    struct stat root;
    return stat(path.c_str(), &folder) == 0 && stat("/", &root) == 0 && folder.st_dev == root.st_dev &&
           folder.st_ino == root.st_ino;
}

}  // namespace Tarn::Client::QelPatch
