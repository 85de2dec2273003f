#include "data/posix/MountPoints.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace Tarn::NativeFiles {
namespace {

// What a sign says: whether the object is a mount's root, or nothing where the system doesn't give the sign.
using Answer = std::optional<bool>;

// The object's parent folder: `NAME/..` for a folder, which leads up out of a mount at its root into the folder
// that holds the mount point, and the path before the last separator for anything else.
std::string ParentOf(std::string_view name, bool isDirectory) {
    if (isDirectory) return std::string(name) + "/..";
    const size_t separator = name.rfind('/');
    if (separator == std::string_view::npos) return ".";
    return std::string(name.substr(0, std::max<size_t>(separator, 1)));
}

// Both of statx's signs come with one call on the object; where `first` is the second, the mark is passed over.
Answer ByStatx(int directory, const char* name, const std::string& parent, MountSign first) {
    struct statx own;
    if (statx(directory, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &own) != 0) return {};
    if (first == MountSign::RootMark && (own.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
        return (own.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    if (!(own.stx_mask & STATX_MNT_ID)) return {};
    struct statx up;
    if (statx(directory, parent.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &up) != 0 || !(up.stx_mask & STATX_MNT_ID)) {
        return {};
    }
    return up.stx_mnt_id != own.stx_mnt_id;
}

// The ID of the mount that holds the object, from a handle of it; nothing on a file system that gives no handles.
std::optional<int> HandleMountId(int directory, const char* name, int flags) {
    alignas(file_handle) std::byte storage[sizeof(file_handle) + MAX_HANDLE_SZ];
    file_handle* const handle = new (storage) file_handle;
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (name_to_handle_at(directory, name, handle, &mountId, flags) != 0) return {};
    return mountId;
}

Answer ByHandles(int directory, const char* name, const std::string& parent) {
    const std::optional<int> own = HandleMountId(directory, name, 0);
    if (!own) return {};
    const std::optional<int> up = HandleMountId(directory, parent.c_str(), AT_SYMLINK_FOLLOW);
    if (!up) return {};
    return *own != *up;
}

// The object's path from the process's root, as the mount table spells mount points; empty where the system tells
// none, as without /proc.
std::string PathFromRoot(int directory, const char* name) {
    const int descriptor = openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return "";
    char path[PATH_MAX];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), path, sizeof path);
    close(descriptor);
    if (length <= 0 || static_cast<size_t>(length) == sizeof path || path[0] != '/') return "";
    return std::string(path, static_cast<size_t>(length));
}

// The fifth field of a line of the mount table, its mount point, where a space, a tab, a line break and a backslash
// stand as the escapes \ooo of their octal codes.
std::string MountPointOf(std::string_view line) {
    for (int field = 0; field < 4; ++field) {
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) return "";
        line.remove_prefix(space + 1);
    }
    line = line.substr(0, line.find(' '));
    std::string point;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto isOctal = [&](size_t at) { return at < line.size() && line[at] >= '0' && line[at] <= '7'; };
        if (line[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            point += static_cast<char>((line[i + 1] - '0') * 64 + (line[i + 2] - '0') * 8 + (line[i + 3] - '0'));
            i += 3;
        } else {
            point += line[i];
        }
    }
    return point;
}

Answer ByMountTable(int directory, const char* name) {
    const std::string path = PathFromRoot(directory, name);
    if (path.empty()) return {};
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return {};
    for (std::string line; std::getline(table, line);) {
        if (MountPointOf(line) == path) return true;
    }
    if (table.bad()) return {};
    return false;
}

bool ByDevice(int directory, const std::string& parent, const struct stat& status) {
    struct stat up;
    return fstatat(directory, parent.c_str(), &up, 0) == 0 && up.st_dev != status.st_dev;
}

}  // namespace

bool IsMountRoot(int directory, const char* name, const struct stat& status, MountSign first) {
    const std::string parent = ParentOf(name, S_ISDIR(status.st_mode));
    Answer root;
    if (first <= MountSign::StatxMountId) root = ByStatx(directory, name, parent, first);
    if (!root && first <= MountSign::HandleMountId) root = ByHandles(directory, name, parent);
    if (!root && first <= MountSign::MountTable) root = ByMountTable(directory, name);
    return root ? *root : ByDevice(directory, parent, status);
}

}  // namespace Tarn::NativeFiles
