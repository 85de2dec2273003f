#include "core/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Tarn {

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::optional<FolderIdentity> FolderIdentityOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    FolderIdentity identity{.volume = status.st_dev};
    static_assert(sizeof status.st_ino <= sizeof identity.file);
    std::memcpy(identity.file.data(), &status.st_ino, sizeof status.st_ino);
    return identity;
}

bool CreateDirectoryIfMissing(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || IsDirectory(path); }

bool CreateFileIfMissing(const std::string& path) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) return IsFile(path);
    close(descriptor);
    return true;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string CurrentDirectoryPath() {
    const Owned<char, std::free> path(getcwd(nullptr, 0));
    return path ? path.get() : "";
}

// The system reads a path as it stands, and relative to the working directory.
Maybe<std::string> SystemFullPath(const std::string& path) { return path; }

// Each name is its file's only one.
Maybe<std::string> SystemLongPath(const std::string& path) { return path; }

std::string GetTempDirectory() {
    const char* configured = std::getenv("TMPDIR");
    const std::string path = configured && *configured ? configured : "/tmp";
    return path.ends_with('/') ? path : path + '/';
}

FileStream OpenFileUtf8(const std::string& path, const std::string& mode) {
    if (!mode.starts_with('r') || mode.find('+') != std::string::npos) {
        return FileStream(std::fopen(path.c_str(), (mode + "e").c_str()));  // "e": child processes don't inherit it
    }
    // Without waiting, which the open of a FIFO would do for a writer.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return {};
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) == 0) {
        if (FILE* stream = fdopen(descriptor, "r")) return FileStream(stream);
    } else if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
    } else {
        errno = EINVAL;  // a FIFO or a device may hold a read forever
    }
    const int error = errno;
    close(descriptor);
    errno = error;
    return {};
}

OwnFileOpening OpenOwnFile(const std::string& path) {
    for (;;) {
        // A FIFO at the name neither holds the open nor, later, a read or a write.
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, DEFFILEMODE);
        if (descriptor >= 0) return {descriptor};
        if (errno == EINTR) continue;
        struct stat status {};
        // ELOOP also stands for too many links on the way to the name; only the name itself says which.
        if (errno == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return {.atLink = true};
        return {};
    }
}

bool DeleteLink(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

bool DeleteName(const std::string& path) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    // Linux says EISDIR for a directory, and POSIX allows EPERM.
    if (errno != EISDIR && errno != EPERM) return false;
    const int unlinkError = errno;
    if (rmdir(path.c_str()) == 0 || errno == ENOENT) return true;
    if (errno == ENOTDIR) errno = unlinkError;
    return false;
}

FileStream CreateOwnFileUtf8(const std::string& path, bool binary) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!DeleteName(path)) return {};
        const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, DEFFILEMODE);
        if (descriptor < 0 && (errno == EEXIST || errno == EINTR)) continue;  // made again meanwhile
        if (descriptor < 0) return {};
        if (FILE* stream = fdopen(descriptor, binary ? "wb" : "w")) return FileStream(stream);
        const int error = errno;
        close(descriptor);
        errno = error;
        return {};
    }
    return {};
}

}  // namespace Tarn
