#include "data/InstallLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/Files.h"
#include "data/posix/FileErrors.h"

namespace Tarn {

Maybe<InstallLock> InstallLock::Take(const std::string& path) {
    // A link at the name goes, never what it leads to, as for every file that the program writes by name.
    const OwnFileOpening file = OpenOwnFileInPlaceOfLink(path);
    if (file.atLink) {
        return MakeFailure(FailureCode::FileLocked, "Error opening lock file {path}: a link is in the way", path);
    }
    if (file.handle < 0) return AddFailureContext(PosixErrorText(path), "Error opening lock file {path}", path);
    const int descriptor = static_cast<int>(file.handle);
    InstallLock lock(descriptor);

    // A lock of flock belongs to the open file, not to the process, so two opens in one process exclude each other as
    // two processes do.
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return MakeFailure(FailureCode::FileLocked, kInstallLockedText);
        return AddFailureContext(PosixErrorText(path), "Error locking {path}", path);
    }
    return lock;
}

InstallLock::~InstallLock() {
    if (handle_ != kNoHandle) close(static_cast<int>(handle_));
}

}  // namespace Tarn
