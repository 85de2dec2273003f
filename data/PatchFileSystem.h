// Entry header.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/CancellationToken.h"
#include "core/Maybe.h"
#include "core/Retry.h"

namespace Tarn {

// Names an open file until it is closed. ScopedFile owns one.
enum class FileHandle : uint32_t { Invalid = 0xFFFFFFFF };

// The one permission bit in use. Windows has none, and always reports 0.
inline constexpr uint32_t kExecutablePermission = 1;

// A symbolic link has its target and nothing else, whatever it points at.
struct FileAttributes {
    std::string symlinkTarget;
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;  // in 100 ns since 1601-01-01 UTC
    uint32_t permissions = 0;
    bool isDirectory = false;
    // A directory whose contents lie elsewhere: a Windows junction or mount point, or a POSIX folder where a file
    // system is mounted or a folder is bound, even one of the same file system.
    bool isJunction = false;
    // Neither a regular file, a directory nor a link: a FIFO, a socket or a device, which only POSIX keeps in a
    // directory. Its size is 0.
    bool isSpecial = false;

    bool IsSymlink() const { return !symlinkTarget.empty(); }
    bool operator==(const FileAttributes&) const = default;
};

struct DirectoryEntry {
    std::string path;  // relative to the listed directory, with "/"
    FileAttributes attributes;
};

// Its owner closes the handle and deletes the file.
struct TemporaryFile {
    FileHandle handle = FileHandle::Invalid;
    std::string path;
};

// The patching library's only way to the disk. Paths are UTF-8 with either separator. Any thread may call anything at
// any time. Reads and writes may share a handle; SetSize and Close need it to themselves.
//
// Failures have the codes FileNotFound, AccessDenied, FileLocked, NoDiskSpace, Cancelled and CorruptData where one of
// them fits, and InvalidArgument for an empty path or the invalid handle.
class PatchFileSystem {
public:
    using EntryCallback = std::function<Maybe<void>(const DirectoryEntry&)>;

    virtual ~PatchFileSystem() = default;

    // Both let others read, write and delete the file meanwhile. This one follows a symbolic link.
    virtual Maybe<FileHandle> OpenForRead(const std::string& path) = 0;
    // For reading and writing. Creates a missing file, makes a read-only one writable, and keeps the contents. A link
    // or a junction at the name is deleted, never what it leads to, and a new file takes its place, so that nothing
    // written by this name lands elsewhere; one that is back at once fails with FileLocked. So is a FIFO, a socket or a
    // device node, or a second name of one, which is never opened.
    virtual Maybe<FileHandle> OpenForWrite(const std::string& path) = 0;
    // A new, empty file in the directory, which is created if need be. Empty stands for the system's.
    virtual Maybe<TemporaryFile> CreateTempFile(const std::string& directory) = 0;

    // Both move exactly `size` bytes or fail. Reading past the end is CorruptData; writing there grows the file.
    virtual Maybe<void> ReadAt(FileHandle file, uint64_t offset, void* data, uint64_t size) = 0;
    virtual Maybe<void> WriteAt(FileHandle file, uint64_t offset, const void* data, uint64_t size) = 0;
    // Writes the pieces one after another from the offset, as WriteAt writes one. This one writes them in turn; the
    // disk's gathers them into few calls.
    virtual Maybe<void> WritePiecesAt(FileHandle file, uint64_t offset, std::span<const std::string_view> pieces);
    virtual Maybe<uint64_t> GetSize(FileHandle file) = 0;
    // Truncates, or extends with zeros.
    virtual Maybe<void> SetSize(FileHandle file, uint64_t size) = 0;
    virtual Maybe<void> SetPermissions(FileHandle file, bool executable) = 0;
    // Ignores the invalid handle.
    virtual void Close(FileHandle file) = 0;

    // Deletes a file (also a read-only one), a link or an empty directory. A missing path is a success.
    virtual Maybe<void> DeletePath(const std::string& path) = 0;
    // Gives the file the target's name in one step, in place of the file or link that had it, so that the name holds
    // either the one or the other throughout. Neither may be open: Windows replaces no name in use.
    virtual Maybe<void> RenameFile(const std::string& source, const std::string& target) = 0;
    // Deletes the name of a file that has other names as well, a hard link, and leaves the file to those: a file of
    // the program's own is never written through to a file elsewhere. Anything else at the path stays.
    virtual Maybe<void> DeleteSharedName(const std::string& path) = 0;
    // Of a link itself, not of its target. A missing path is FileNotFound.
    virtual Maybe<FileAttributes> GetAttributes(const std::string& path) = 0;
    // Reports every entry, a directory before its contents, and enters junctions but no symbolic link. A failure of
    // the callback ends the listing and is returned unchanged.
    virtual Maybe<void> ListDirectory(const std::string& path, const EntryCallback& callback, bool recursive) = 0;
    // Creates the directory and its missing parents. An existing directory or link is a success.
    virtual Maybe<void> CreateDirectories(const std::string& path) = 0;
    // The target is stored as it is given, and need not exist.
    virtual Maybe<void> CreateSymlink(const std::string& linkPath, const std::string& target) = 0;
    // Fails when the path's last name reaches an entry whose own name is another: Windows reaches most entries by a
    // short 8.3 name too, and a name that a release gives may be just that of an entry already there. Nothing at the
    // path passes, and so does the entry's own name in any case. Elsewhere every name is its entry's own.
    virtual Maybe<void> CheckOwnName(const std::string& path) = 0;

    // The rest is built on the operations above, and so follows their overrides.

    Maybe<bool> PathExists(const std::string& path);
    // From the attributes, and so 0 for a link.
    Maybe<uint64_t> GetFileSize(const std::string& path);

    // Both fail with Cancelled at the first entry after the token is set.
    Maybe<std::vector<DirectoryEntry>> ListDirectoryEntries(const std::string& path, bool includeDirectories,
                                                            bool recursive, const CancellationToken* token);
    Maybe<std::vector<std::string>> ListDirectoryPaths(const std::string& path, bool includeDirectories, bool recursive,
                                                       const CancellationToken* token);

    // Fails for a file of more than the bound, or of 2 GiB or more, reading none of it.
    Maybe<std::string> ReadWholeFile(const std::string& path, uint64_t maxSize = UINT64_MAX);
    // Creates the parent directories and replaces the file. A failure may leave no file, or the start of the data.
    Maybe<void> WriteWholeFile(const std::string& path, std::string_view data);
};

// DeletePath under a retry policy. A path that is known to be missing is not even tried.
Maybe<void> DeletePathWithRetry(PatchFileSystem& fileSystem, const std::string& path, const RetryPolicy& retryPolicy,
                                const CancellationToken* token);

}  // namespace Tarn
