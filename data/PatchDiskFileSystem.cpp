/*
 * Carries out the file system operations on the real disk: arguments are checked and normalized
 * here, and NativeFiles does the work. PreparePath guards paths, and CheckHandle and CheckTransfer
 * guard handles and buffers, so that bad arguments fail before the system is asked. A native
 * transfer may move fewer bytes than requested, and the loops here repeat it until everything has
 * moved or a call moves nothing. OpenForWrite, CreateTempFile and CreateDirectories call other
 * operations of the same object virtually, so a subclass's overrides take part in them.
 */
#include "data/PatchDiskFileSystem.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/Files.h"
#include "data/NativeFiles.h"
#include "data/Path.h"

namespace Tarn {
namespace {

// The test is on the raw string, so an empty argument is refused whatever NormalizePath would make
// of it.
Maybe<std::string> PreparePath(const std::string& path) {
    if (path.empty()) return Failure(FailureCode::InvalidArgument, "Empty path");
    return NormalizePath(path);
}

// This catches only the reserved value. A handle that was closed earlier passes, so callers must
// not keep one.
Maybe<void> CheckHandle(FileHandle file) {
    if (file == FileHandle::Invalid) return Failure(FailureCode::InvalidArgument, "Invalid file handle");
    return kSuccess;
}

Maybe<void> CheckTransfer(FileHandle file, uint64_t offset, const void* data, uint64_t size) {
    TARN_TRY(CheckHandle(file));
    // Null data is accepted with a size of 0, since no byte is touched then.
    if (size != 0 && !data) return Failure(FailureCode::InvalidArgument, "Argument data can't be null");
    // Written as a subtraction because offset + size could wrap. With the offset 9 below the
    // maximum, a size of 10 exceeds the 9 that remain and fails, while the wrapped sum would be 0
    // and look valid.
    if (size > std::numeric_limits<uint64_t>::max() - offset) {
        return Failure(FailureCode::InvalidArgument, "Invalid size");
    }
    return kSuccess;
}

// The minimum is taken in 64 bits, before the cast. Casting first would turn a remainder of
// 0x100000000 into 0, and the loops below take a transfer of 0 bytes for the end of the file or a
// full disk.
uint32_t NextPieceSize(uint64_t remaining) {
    return static_cast<uint32_t>(std::min<uint64_t>(remaining, NativeFiles::kMaxTransferSize));
}

}  // namespace

Maybe<FileHandle> PatchDiskFileSystem::OpenForRead(const std::string& path) {
    TARN_ASSIGN(const std::string normalized, PreparePath(path));
    return NativeFiles::OpenForRead(normalized);
}

Maybe<FileHandle> PatchDiskFileSystem::OpenForWrite(const std::string& path) {
    TARN_ASSIGN(const std::string normalized, PreparePath(path));
    // The link, FIFO, socket or device node goes through DeletePath, so that a file system that changes how paths are
    // deleted decides on it too. One that comes back each time it is deleted is someone's doing, and stays.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // An empty optional is not a failure: it says that something has to go before a file can
        // be opened at this name. A real error returns at once, without another attempt.
        TARN_ASSIGN(const std::optional<FileHandle> file, NativeFiles::OpenForWrite(normalized));
        if (file) return *file;
        TARN_TRY(DeletePath(normalized), "Error deleting what is in the way at {path}", normalized);
    }
    return Failure(FailureCode::FileLocked, "A symbolic link is in the way");
}

Maybe<TemporaryFile> PatchDiskFileSystem::CreateTempFile(const std::string& directory) {
    const std::string normalized = NormalizePath(directory.empty() ? GetTempDirectory() : directory);
    TARN_TRY(CreateDirectories(normalized), "Error creating directory for temporary file");
    return NativeFiles::CreateTempFile(normalized);
}

Maybe<void> PatchDiskFileSystem::ReadAt(FileHandle file, uint64_t offset, void* data, uint64_t size) {
    TARN_TRY(CheckTransfer(file, offset, data, size));
    for (uint64_t done = 0; done < size;) {
        const uint32_t piece = NextPieceSize(size - done);
        TARN_ASSIGN(const uint32_t count,
                    NativeFiles::ReadSome(file, offset + done, static_cast<char*>(data) + done, piece),
                    "Error reading {size} bytes at offset {offset}", piece, offset + done);
        // A short read is continued where it stopped, but a read of 0 bytes means that the file
        // has ended. Asking for 100 bytes at offset 50 of a 120-byte file gets 70, then 0, and
        // fails with 70 out of 100; the buffer keeps those 70.
        if (count == 0) {
            return MakeFailure(FailureCode::CorruptData, "Could only read {actual} out of {expected} bytes", done,
                               size);
        }
        done += count;
    }
    return kSuccess;
}

Maybe<void> PatchDiskFileSystem::WriteAt(FileHandle file, uint64_t offset, const void* data, uint64_t size) {
    TARN_TRY(CheckTransfer(file, offset, data, size));
    for (uint64_t done = 0; done < size;) {
        const uint32_t piece = NextPieceSize(size - done);
        TARN_ASSIGN(const uint32_t count,
                    NativeFiles::WriteSome(file, offset + done, static_cast<const char*>(data) + done, piece),
                    "Error writing {size} bytes at offset {offset}", piece, offset + done);
        // Without this exit, a write that makes no progress would be repeated forever. What was
        // written before it stays in the file.
        if (count == 0) {
            return MakeFailure(FailureCode::NoDiskSpace, "Could only write {actual} out of {expected} bytes", done,
                               size);
        }
        done += count;
    }
    return kSuccess;
}

// All pieces are checked before the first byte is written, so a bad one leaves the file unchanged.
// The bytes don't pass through WriteAt: a subclass that replaces WriteAt must replace this too if
// it is to see them.
Maybe<void> PatchDiskFileSystem::WritePiecesAt(FileHandle file, uint64_t offset,
                                               std::span<const std::string_view> pieces) {
    TARN_TRY(CheckHandle(file));
    // A copy of the views, not of their bytes, because a partial write shortens them and the
    // caller's are const.
    std::vector<std::string_view> rest;
    rest.reserve(pieces.size());
    uint64_t size = 0;
    for (const std::string_view piece : pieces) {
        if (piece.empty()) continue;
        // Each piece is checked at its own place in the file, which also keeps the running total
        // from wrapping.
        TARN_TRY(CheckTransfer(file, offset + size, piece.data(), piece.size()));
        rest.push_back(piece);
        size += piece.size();
    }

    std::span<std::string_view> unwritten(rest);
    for (uint64_t done = 0; done < size;) {
        TARN_ASSIGN(uint64_t count, NativeFiles::WriteSomePieces(file, offset + done, unwritten),
                    "Error writing {size} bytes at offset {offset}", size - done, offset + done);
        if (count == 0) {
            return MakeFailure(FailureCode::NoDiskSpace, "Could only write {actual} out of {expected} bytes", done,
                               size);
        }
        done += count;
        // One call may end in the middle of a piece. With pieces of 4, 6 and 5 bytes and a count
        // of 7, the first is dropped, the remaining 3 are cut from the second, and the next call
        // starts with its last 3 bytes.
        while (!unwritten.empty() && count >= unwritten.front().size()) {
            count -= unwritten.front().size();
            unwritten = unwritten.subspan(1);
        }
        if (!unwritten.empty()) unwritten.front().remove_prefix(count);
    }
    return kSuccess;
}

Maybe<uint64_t> PatchDiskFileSystem::GetSize(FileHandle file) {
    TARN_TRY(CheckHandle(file));
    return NativeFiles::GetSize(file);
}

Maybe<void> PatchDiskFileSystem::SetSize(FileHandle file, uint64_t size) {
    TARN_TRY(CheckHandle(file));
    return NativeFiles::SetSize(file, size);
}

Maybe<void> PatchDiskFileSystem::SetPermissions(FileHandle file, bool executable) {
    TARN_TRY(CheckHandle(file));
    return NativeFiles::SetPermissions(file, executable);
}

void PatchDiskFileSystem::Close(FileHandle file) {
    if (file != FileHandle::Invalid) NativeFiles::Close(file);
}

Maybe<void> PatchDiskFileSystem::DeleteSharedName(const std::string& path) {
    TARN_ASSIGN(const std::string normalized, PreparePath(path));
    return NativeFiles::DeleteSharedName(normalized);
}

Maybe<void> PatchDiskFileSystem::DeletePath(const std::string& path) {
    TARN_ASSIGN(const std::string normalized, PreparePath(path));
    return NativeFiles::DeletePath(normalized);
}

Maybe<void> PatchDiskFileSystem::RenameFile(const std::string& source, const std::string& target) {
    // Both paths are checked before anything is renamed, so an empty target leaves the source
    // alone.
    TARN_ASSIGN(const std::string from, PreparePath(source));
    TARN_ASSIGN(const std::string to, PreparePath(target));
    return NativeFiles::RenameFile(from, to);
}

Maybe<FileAttributes> PatchDiskFileSystem::GetAttributes(const std::string& path) {
    TARN_ASSIGN(const std::string normalized, PreparePath(path));
    return NativeFiles::GetAttributes(normalized);
}

// Walks the tree with an explicit stack, so deep nesting uses no call stack. A subdirectory is
// queued while its parent is listed and is opened only after that listing ends; the last one
// queued comes first.
Maybe<void> PatchDiskFileSystem::ListDirectory(const std::string& path, const EntryCallback& callback, bool recursive) {
    TARN_ASSIGN(const std::string root, PreparePath(path));

    // The names come from the system and go back to it as they are: on POSIX, "\" and ":" may be part of one.
    struct Directory {
        std::string path;
        std::string entryPrefix;
    };
    std::vector<Directory> pending = {{root, ""}};
    // Keeps a root of "/" from giving paths that start with "//".
    const std::string rootPrefix = root.ends_with('/') ? root : root + '/';
    while (!pending.empty()) {
        // Moved out rather than referenced, because report pushes to the same vector while this
        // entry is in use, and that may reallocate it.
        const Directory directory = std::move(pending.back());
        pending.pop_back();
        const auto report = [&](std::string_view name, FileAttributes attributes) {
            const DirectoryEntry entry{std::string(directory.entryPrefix).append(name), std::move(attributes)};
            if (recursive && entry.attributes.isDirectory) {
                // With the root "/r", a directory "a" is queued as "/r/a" with the prefix "a/",
                // and its file "b" is then reported as "a/b".
                pending.push_back({rootPrefix + entry.path, entry.path + '/'});
            }
            return callback(entry);
        };
        TARN_TRY(NativeFiles::ListNames(directory.path, report));
    }
    return kSuccess;
}

Maybe<void> PatchDiskFileSystem::CreateDirectories(const std::string& path) {
    // Any failure to get the attributes, not just a missing path, leads on to the creation, whose
    // own error is then returned.
    if (const Maybe<FileAttributes> existing = GetAttributes(path)) {
        if (existing->isDirectory || existing->IsSymlink()) return kSuccess;
        if (existing->isSpecial) return MakeFailure("Path {path} is a FIFO, a socket or a device, not a folder", path);
        return MakeFailure("Path {path} is a file", path);
    }

    const PathComponents components = SplitPath(path);
    std::string partial = components.root;
    // Goes from the root down, so that each parent is there before its child. MakeDirectory is
    // called for existing parents too, and has to accept them.
    for (const std::string& name : components.names) {
        partial = JoinPath(partial, name);
        TARN_TRY(NativeFiles::MakeDirectory(partial));
    }
    return kSuccess;
}

Maybe<void> PatchDiskFileSystem::CreateSymlink(const std::string& linkPath, const std::string& target) {
    if (linkPath.empty()) return Failure(FailureCode::InvalidArgument, "Empty link path");
    if (target.empty()) return Failure(FailureCode::InvalidArgument, "Empty link target");
    // Only the link's own path is normalized, since rewriting the target would change what the
    // link stores.
    return NativeFiles::CreateSymlink(NormalizePath(linkPath), target);
}

Maybe<void> PatchDiskFileSystem::CheckOwnName(const std::string& path) {
    TARN_ASSIGN(const std::string normalized, PreparePath(path));
    return NativeFiles::CheckOwnName(normalized);
}

}  // namespace Tarn
