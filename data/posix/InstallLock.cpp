#include "data/InstallLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/Ownership.h"
#include "data/Path.h"
#include "data/posix/FileErrors.h"

namespace Tarn {
namespace {

// Of replacing what stands at the lock's name and opening it again.
constexpr int kAttempts = 4;

bool SameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The file at the name, never through a link there, and never waiting on a special file. A lock needs no more than a
// descriptor that reads, so a file that this process may not write still serves. -1 with errno on failure; ELOOP with
// a link at the name itself.
int OpenLockFile(const std::string& path) {
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (;;) {
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | kFlags, DEFFILEMODE);
        if (descriptor >= 0 || errno == EINTR) {
            if (descriptor >= 0) return descriptor;
            continue;
        }
        if (errno != EACCES && errno != EPERM && errno != EROFS) return -1;
        const int writeError = errno;
        const int reader = open(path.c_str(), O_RDONLY | kFlags);
        if (reader >= 0) return reader;
        // A missing file that this process may not create tells more by the first error.
        if (errno == ENOENT) errno = writeError;
        if (errno != EINTR) return -1;
    }
}

bool IsLinkAt(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Deletes the link at the name, or the name of `held` when it is a hard link to that file. Takers of the lock do this
// one at a time, under a lock on the folder, and look again once they have it: of two that both found a link, the
// second finds the file that the first made in its place, and leaves it. The folder's lock is taken as the lock file's
// is, without waiting: any process that may read the folder may hold it, for as long as it likes, and a taker that
// finds it held is refused as at a held lock file.
Maybe<void> ReplaceAtName(const std::string& path, const struct stat* held) {
    std::string folder = GetParentPath(path);
    if (folder.empty()) folder = path.starts_with('/') ? "/" : ".";
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return AddFailureContext(PosixErrorText(folder), "Error opening lock file {path}", path);
    const ScopeExit closeDirectory([&] { close(directory); });  // which releases its lock
    while (flock(directory, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return MakeFailure(FailureCode::FileLocked, kInstallLockedText);
        return AddFailureContext(PosixErrorText(folder), "Error opening lock file {path}", path);
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return kSuccess;
    const bool replace = held ? SameFile(status, *held) : S_ISLNK(status.st_mode);
    if (replace && unlink(path.c_str()) != 0 && errno != ENOENT) {
        return AddFailureContext(PosixErrorText(path), "Error opening lock file {path}", path);
    }
    return kSuccess;
}

}  // namespace

Maybe<InstallLock> InstallLock::Take(const std::string& path, const std::function<void()>& onLinkFound) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int descriptor = OpenLockFile(path);
        if (descriptor < 0 && errno == ELOOP && IsLinkAt(path)) {
            // A link at the name goes, never what it leads to, as for every file that the program writes by name.
            if (onLinkFound) onLinkFound();
            TARN_TRY(ReplaceAtName(path, nullptr));
            continue;
        }
        if (descriptor < 0) return AddFailureContext(PosixErrorText(path), "Error opening lock file {path}", path);
        InstallLock lock(descriptor);

        struct stat held {};
        if (fstat(descriptor, &held) != 0) {
            return AddFailureContext(PosixErrorText(path), "Error opening lock file {path}", path);
        }
        if (!S_ISREG(held.st_mode)) {
            return MakeFailure(FailureCode::FileLocked, "Error opening lock file {path}: it is no regular file", path);
        }

        // A lock of flock belongs to the open file, not to the process, so two opens in one process exclude each other
        // as two processes do.
        while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return MakeFailure(FailureCode::FileLocked, kInstallLockedText);
            return AddFailureContext(PosixErrorText(path), "Error locking {path}", path);
        }

        // The lock counts only while the name leads to the locked file: another taker may have replaced what this one
        // opened, and the next taker opens what the name leads to now.
        struct stat named {};
        if (lstat(path.c_str(), &named) != 0 || !SameFile(named, held)) continue;
        // A hard link is the file under another name as well, and goes as a link does: nobody else holds the file.
        if (named.st_nlink > 1) {
            TARN_TRY(ReplaceAtName(path, &held));
            continue;
        }
        return lock;
    }
    return MakeFailure(FailureCode::FileLocked, "Error opening lock file {path}: a link is in the way", path);
}

InstallLock::~InstallLock() {
    if (handle_ != kNoHandle) close(static_cast<int>(handle_));
}

}  // namespace Tarn
