#include "data/InstallLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "data/posix/FileErrors.h"

namespace Tarn {

Maybe<InstallLock> InstallLock::Take(const std::string& path) {
    int descriptor = -1;
    do {
        descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return AddFailureContext(PosixErrorText(path), "Error opening lock file {path}", path);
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
