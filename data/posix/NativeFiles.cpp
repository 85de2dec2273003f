#include "data/NativeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Clock.h"
#include "core/Files.h"
#include "core/Ownership.h"
#include "data/Path.h"
#include "data/posix/FileErrors.h"
#include "data/posix/MountPoints.h"

namespace Tarn::NativeFiles {
namespace {

static_assert(sizeof(off_t) == sizeof(uint64_t));

using FileStatus = struct stat;

constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kExecuteBits = S_IXUSR | S_IXGRP | S_IXOTH;

int ToDescriptor(FileHandle file) { return static_cast<int>(file); }

void CloseDirectory(DIR* directory) { closedir(directory); }

// Repeats a call for as long as a signal interrupts it.
template <class Call>
auto Uninterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

Maybe<FileHandle> Open(const std::string& path, int flags) {
    const int descriptor = Uninterrupted([&] { return open(path.c_str(), flags | O_CLOEXEC, DEFFILEMODE); });
    if (descriptor < 0) return PosixErrorText(path);
    return static_cast<FileHandle>(descriptor);
}

Maybe<uint32_t> TransferredCount(ssize_t result) {
    if (result < 0) return PosixErrorText();
    return static_cast<uint32_t>(result);
}

Maybe<FileStatus> GetStatus(FileHandle file) {
    FileStatus status;
    if (fstat(ToDescriptor(file), &status) != 0) return PosixErrorText();
    return status;
}

uint64_t ToFileTime(const timespec& time) {
    return kUnixEpochFileTime + static_cast<uint64_t>(time.tv_sec) * FileTimeTicks::period::den + time.tv_nsec / 100;
}

// `name` is relative to the open directory. Failures name `reportedPath`.
Maybe<FileAttributes> GetAttributesAt(int directory, const char* name, const std::string& reportedPath) {
    FileStatus status;
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return PosixErrorText(reportedPath);

    if (S_ISLNK(status.st_mode)) {
        char target[PATH_MAX];
        const ssize_t length = readlinkat(directory, name, target, sizeof target);
        if (length < 0) return AddFailureContext(PosixErrorText(reportedPath), "Error getting symlink target");
        return FileAttributes{.symlinkTarget = std::string(target, length)};
    }

    const uint64_t lastWriteTime = ToFileTime(status.st_mtim);
    // A folder that holds a mount holds what lies on another file system, or elsewhere on this one, as a Windows
    // mount point does.
    if (S_ISDIR(status.st_mode)) {
        return FileAttributes{
            .lastWriteTime = lastWriteTime, .isDirectory = true, .isJunction = IsMountRoot(directory, name, status)};
    }
    if (!S_ISREG(status.st_mode)) return FileAttributes{.lastWriteTime = lastWriteTime, .isSpecial = true};
    return FileAttributes{.size = static_cast<uint64_t>(status.st_size),
                          .lastWriteTime = lastWriteTime,
                          .permissions = (status.st_mode & S_IXUSR) ? kExecutablePermission : 0};
}

// A FIFO, a socket or a device node: what stands at a name in place of a file, and is never written.
bool IsSpecialFile(const FileStatus& status) {
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
}

// Gives the owner the right to write the regular file at the name, which must not be a link. errno stays that of a
// write that was refused.
bool MakeWritable(const std::string& path) {
    const int refused = errno;
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        errno = refused;
        return false;
    }
    FileStatus status;
    const bool made = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && !(status.st_mode & S_IWUSR) &&
                      fchmod(descriptor, (status.st_mode & ALLPERMS) | S_IWUSR) == 0;
    close(descriptor);
    errno = refused;
    return made;
}

}  // namespace

Maybe<FileHandle> OpenForRead(const std::string& path) {
    // Without waiting, which the open of a FIFO would do for a writer; for a regular file the flag changes nothing.
    TARN_ASSIGN(const FileHandle file, Open(path, O_RDONLY | O_NONBLOCK));
    const Maybe<FileStatus> status = GetStatus(file);
    if (status && S_ISREG(status->st_mode)) return file;
    Close(file);
    if (!status) return AddFailureContext(Failure(status.GetFailure()), "Error opening {path}", path);
    // A directory opens for reading here, and would only fail at the first read.
    if (S_ISDIR(status->st_mode)) {
        errno = EISDIR;
        return PosixErrorText(path);
    }
    // A FIFO or a device may hold a read forever.
    return MakeFailure(FailureCode::CorruptData, "Error opening {path}: it is no regular file", path);
}

Maybe<std::optional<FileHandle>> OpenForWrite(const std::string& path) {
    // A FIFO, a socket or a device node is never opened: a FIFO would hand what is written to whoever reads it, a
    // socket opens for nobody, and a device, or a second name of one, takes what is written and gives back what its
    // driver makes, such as zeros, which a cache would then hand out as chunks. Each makes way for a file; deleting it
    // takes only the name, never the device. The look at the name comes first, as an open of a device would already
    // reach its driver; a name that is free then takes a new file in one call.
    FileStatus named;
    if (lstat(path.c_str(), &named) != 0) {
        if (errno != ENOENT) return PosixErrorText(path);
        const int created =
            Uninterrupted([&] { return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, DEFFILEMODE); });
        if (created >= 0) return std::optional(static_cast<FileHandle>(created));
        // Something took the name meanwhile, and is looked at as if it had been there.
        if (errno != EEXIST || lstat(path.c_str(), &named) != 0) return PosixErrorText(path);
    }
    if (IsSpecialFile(named)) return std::optional<FileHandle>();

    // One open reaches the file that is there, and never goes through a link at the name. A read-only file opens for
    // writing only once it is made writable, and for a process that may write it anyway it is made writable as well.
    // Either goes through a descriptor of the file itself, never by name: another may have put a link to a file
    // elsewhere at the name meanwhile, or a FIFO, which the descriptor tells.
    OwnFileOpening file = OpenOwnFile(path);
    if (file.handle < 0 && errno == EACCES && MakeWritable(path)) file = OpenOwnFile(path);
    if (file.atLink) return std::optional<FileHandle>();
    if (file.handle < 0) return PosixErrorText(path);
    const int descriptor = static_cast<int>(file.handle);
    FileStatus status;
    if (fstat(descriptor, &status) != 0) {
        const Failure failure = PosixErrorText(path);
        close(descriptor);
        return failure;
    }
    if (IsSpecialFile(status)) {  // put there since the look at the name
        close(descriptor);
        return std::optional<FileHandle>();
    }
    if (S_ISREG(status.st_mode) && !(status.st_mode & S_IWUSR)) {
        fchmod(descriptor, (status.st_mode & ALLPERMS) | S_IWUSR);
    }
    return std::optional(static_cast<FileHandle>(descriptor));
}

Maybe<TemporaryFile> CreateTempFile(const std::string& directory) {
    std::string path = JoinPath(directory, "tmpXXXXXX");
    const int descriptor = mkostemp(path.data(), O_CLOEXEC);
    if (descriptor < 0) return PosixErrorText(directory);
    return TemporaryFile{static_cast<FileHandle>(descriptor), std::move(path)};
}

Maybe<uint32_t> ReadSome(FileHandle file, uint64_t offset, char* data, uint32_t size) {
    return TransferredCount(
        Uninterrupted([&] { return pread(ToDescriptor(file), data, size, static_cast<off_t>(offset)); }));
}

Maybe<uint32_t> WriteSome(FileHandle file, uint64_t offset, const char* data, uint32_t size) {
    return TransferredCount(
        Uninterrupted([&] { return pwrite(ToDescriptor(file), data, size, static_cast<off_t>(offset)); }));
}

Maybe<uint64_t> WriteSomePieces(FileHandle file, uint64_t offset, std::span<const std::string_view> pieces) {
    const std::span<const std::string_view> batch = pieces.first(std::min<size_t>(pieces.size(), IOV_MAX));
    std::vector<iovec> vectors;
    vectors.reserve(batch.size());
    for (const std::string_view piece : batch) {
        vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    const ssize_t result = Uninterrupted([&] {
        return pwritev(ToDescriptor(file), vectors.data(), static_cast<int>(vectors.size()),
                       static_cast<off_t>(offset));
    });
    if (result < 0) return PosixErrorText();
    return static_cast<uint64_t>(result);
}

Maybe<uint64_t> GetSize(FileHandle file) {
    TARN_ASSIGN(const FileStatus status, GetStatus(file));
    return static_cast<uint64_t>(status.st_size);
}

Maybe<void> SetSize(FileHandle file, uint64_t size) {
    if (Uninterrupted([&] { return ftruncate(ToDescriptor(file), static_cast<off_t>(size)); }) != 0) {
        return AddFailureContext(PosixErrorText(), "Error setting end of file");
    }
    return kSuccess;
}

Maybe<void> SetPermissions(FileHandle file, bool executable) {
    TARN_ASSIGN(const FileStatus status, GetStatus(file));
    mode_t mode = status.st_mode & ALLPERMS & ~kExecuteBits;
    // Whoever may read the file may run it, which keeps to the user's umask.
    if (executable) mode |= S_IXUSR | (mode & kReadBits) >> 2;
    if (fchmod(ToDescriptor(file), mode) != 0) return PosixErrorText();
    return kSuccess;
}

void Close(FileHandle file) { close(ToDescriptor(file)); }

Maybe<void> DeletePath(const std::string& path) {
    if (std::remove(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return kSuccess;
    return PosixErrorText(path);
}

Maybe<void> RenameFile(const std::string& source, const std::string& target) {
    if (std::rename(source.c_str(), target.c_str()) == 0) return kSuccess;
    return PosixErrorText(source);
}

Maybe<void> DeleteSharedName(const std::string& path) {
    FileStatus status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink < 2) return kSuccess;
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return kSuccess;
    return PosixErrorText(path);
}

Maybe<FileAttributes> GetAttributes(const std::string& path) { return GetAttributesAt(AT_FDCWD, path.c_str(), path); }

Maybe<void> MakeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), ACCESSPERMS) == 0 || errno == EEXIST) return kSuccess;
    return PosixErrorText(path);
}

Maybe<void> CreateSymlink(const std::string& linkPath, const std::string& target) {
    if (symlink(target.c_str(), linkPath.c_str()) != 0) return PosixErrorText(linkPath);
    return kSuccess;
}

// Each name here is its entry's own.
Maybe<void> CheckOwnName(const std::string&) { return kSuccess; }

// The disks count a name's bytes: 104 CJK characters, which Windows holds, are 312 bytes and too long here.
Maybe<void> CheckNativeName(std::string_view name) {
    if (name.size() <= NAME_MAX) return kSuccess;
    return MakeFailure(FailureCode::InvalidArgument,
                       "it is {size} bytes long, more than the {limit} of a name on this system", name.size(),
                       NAME_MAX);
}

Maybe<void> ListNames(const std::string& directory, const NameCallback& callback) {
    const Owned<DIR, CloseDirectory> stream(opendir(directory.c_str()));
    if (!stream) return MakeListingFailure(PosixErrorText(directory), directory);

    // Only errno tells the end of the directory from an error.
    for (errno = 0; const dirent* entry = readdir(stream.get()); errno = 0) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;

        Maybe<FileAttributes> attributes = GetAttributesAt(dirfd(stream.get()), entry->d_name, directory);
        if (attributes.Ok()) {
            TARN_TRY(callback(name, *std::move(attributes)));
        } else if (attributes.GetFailure().GetCode() != FailureCode::FileNotFound) {  // unless deleted meanwhile
            return MakeListingFailure(std::move(attributes).GetFailure(), directory);
        }
    }
    if (errno != 0) return MakeListingFailure(PosixErrorText(directory), directory);
    return kSuccess;
}

}  // namespace Tarn::NativeFiles
