// Loaded before the C library, makes statx answer as QEL_OLD_STATX says: "pre-5.8" as a kernel before 5.8 does, with
// neither the mark of a mount's root nor the mount ID; "ENOSYS" as a kernel without it; "EINVAL" as one that takes
// none of the flags. Unset, it passes each call on. The first call that it changes creates the file that
// QEL_OLD_STATX_MARK names, which shows that it stood in.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

using Statx = int (*)(int, const char*, int, unsigned int, struct statx*);

void MarkStoodIn() {
    static bool marked = false;
    const char* const mark = std::getenv("QEL_OLD_STATX_MARK");
    if (marked || !mark) return;
    marked = true;
    if (std::FILE* const file = std::fopen(mark, "w")) std::fclose(file);
}

}  // namespace

// Seen by the programs that it is loaded into, past the build's hidden default.
extern "C" [[gnu::visibility("default")]] int statx(int directory, const char* path, int flags, unsigned int mask,
                                                    struct statx* result) {
    static const auto real = reinterpret_cast<Statx>(dlsym(RTLD_NEXT, "statx"));
    const char* const kind = std::getenv("QEL_OLD_STATX");
    if (!kind) return real(directory, path, flags, mask, result);
    MarkStoodIn();
    for (const int error : {ENOSYS, EINVAL}) {
        if (std::strcmp(kind, strerrorname_np(error)) == 0) {
            errno = error;
            return -1;
        }
    }
    const int status = real(directory, path, flags, mask, result);
    if (status == 0) {
        result->stx_mask &= ~STATX_MNT_ID;
        result->stx_mnt_id = 0;
        result->stx_attributes_mask &= ~static_cast<uint64_t>(STATX_ATTR_MOUNT_ROOT);
        result->stx_attributes &= ~static_cast<uint64_t>(STATX_ATTR_MOUNT_ROOT);
    }
    return status;
}
