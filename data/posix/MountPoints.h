#pragma once

#include <sys/stat.h>

namespace Tarn::NativeFiles {

// The signs by which the system tells the root of a mount, surest first. Kernels before 5.8 give neither of statx's
// two; a file system without file handles gives no handle's mount ID; a system without /proc has no mount table. The
// device alone can't tell a folder of the parent's own file system bound there.
enum class MountSign {
    RootMark,       // statx's mark of a mount's root
    StatxMountId,   // the mount ID that statx gives, unlike the parent's
    HandleMountId,  // the mount ID that name_to_handle_at gives, unlike the parent's
    MountTable,     // a mount point of /proc/self/mountinfo
    Device,         // a device unlike the parent's
};

// Whether the object at the name, taken from the open directory (or AT_FDCWD), is the root of a mount: a file system,
// or a folder or a file of one, bound there. `status` is the object's own, never that of what a link leads to. Of the
// signs from `first` on, the first that the system gives decides. Any thread may call it.
bool IsMountRoot(int directory, const char* name, const struct stat& status, MountSign first = MountSign::RootMark);

}  // namespace Tarn::NativeFiles
