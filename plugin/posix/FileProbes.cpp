#include <sys/stat.h>
#include <unistd.h>

#include "core/Files.h"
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

std::string_view SystemFolderReason(const std::string& path) {
    const std::optional<FolderIdentity> folder = FolderIdentityOf(path);
    return folder && folder == FolderIdentityOf("/") ? "it is the root of the file system" : "";
}

}  // namespace Tarn::Client::QelPatch
