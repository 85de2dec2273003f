/*
 * Builds the existence, listing and whole-file helpers from the virtual operations. The listings
 * collect what ListDirectory reports through a callback, and the whole-file calls open a
 * ScopedFile on this object. Nothing is kept or locked between the steps of a helper, so a path
 * may change from one step to the next.
 */
#include "data/PatchFileSystem.h"

#include <tuple>

#include "data/Path.h"
#include "data/ScopedFile.h"

namespace Tarn {
namespace {

constexpr uint64_t kWholeFileSizeLimit = 0x80000000;

}  // namespace

Maybe<void> PatchFileSystem::WritePiecesAt(FileHandle file, uint64_t offset, std::span<const std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
        // The first failure ends the loop, and the pieces before it stay written.
        TARN_TRY(WriteAt(file, offset, piece.data(), piece.size()));
        offset += piece.size();
    }
    return kSuccess;
}

Maybe<bool> PatchFileSystem::PathExists(const std::string& path) {
    Maybe<FileAttributes> attributes = GetAttributes(path);
    if (attributes.Ok()) return true;
    // Only FileNotFound counts as absence. Any other failure, such as AccessDenied, is returned,
    // so that a caller can't mistake it for a missing path.
    if (attributes.GetFailure().GetCode() == FailureCode::FileNotFound) return false;
    return std::move(attributes).GetFailure();
}

Maybe<uint64_t> PatchFileSystem::GetFileSize(const std::string& path) {
    TARN_ASSIGN(const FileAttributes attributes, GetAttributes(path));
    return attributes.size;
}

Maybe<std::vector<DirectoryEntry>> PatchFileSystem::ListDirectoryEntries(const std::string& path,
                                                                         bool includeDirectories, bool recursive,
                                                                         const CancellationToken* token) {
    std::vector<DirectoryEntry> entries;
    const auto collect = [&](const DirectoryEntry& entry) -> Maybe<void> {
        // The token is looked at once per entry, so a listing that reports no entries never
        // notices a cancellation.
        TARN_TRY(CheckCancelled(token));
        // Leaving out directories doesn't keep a recursive walk out of them: their files are still
        // collected.
        if (includeDirectories || !entry.attributes.isDirectory) entries.push_back(entry);
        return kSuccess;
    };
    TARN_TRY(ListDirectory(path, collect, recursive));
    return entries;
}

Maybe<std::vector<std::string>> PatchFileSystem::ListDirectoryPaths(const std::string& path, bool includeDirectories,
                                                                    bool recursive, const CancellationToken* token) {
    TARN_ASSIGN(std::vector<DirectoryEntry> entries, ListDirectoryEntries(path, includeDirectories, recursive, token));
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (DirectoryEntry& entry : entries) paths.push_back(std::move(entry.path));
    return paths;
}

Maybe<std::string> PatchFileSystem::ReadWholeFile(const std::string& path, uint64_t maxSize) {
    TARN_ASSIGN(const ScopedFile file, ScopedFile::OpenForRead(*this, path), "Error opening file");
    // The handle knows the size of what was opened; the path may name a link to it.
    TARN_ASSIGN(const uint64_t size, file.GetSize(), "Error getting file size");
    // Checked before the allocation. The 2 GiB limit holds even with the default maxSize:
    // 0x7FFFFFFF bytes are within it, and 0x80000000 are not.
    if (size > maxSize || size >= kWholeFileSizeLimit || size > std::string().max_size()) {
        return MakeFailure("File too large at {size} bytes", size);
    }

    std::string contents(static_cast<size_t>(size), '\0');
    TARN_TRY(file.ReadAt(0, contents), "Error reading file");
    return contents;
}

Maybe<void> PatchFileSystem::WriteWholeFile(const std::string& path, std::string_view data) {
    // Neither has to work for the file to be writable; if it isn't, opening it tells why.
    std::ignore = CreateDirectories(GetParentPath(path));
    std::ignore = DeletePath(path);

    TARN_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(*this, path), "Error opening file");
    // The old file may have survived its deletion.
    TARN_TRY(file.SetSize(0), "Error writing file");
    TARN_TRY(file.WriteAt(0, data), "Error writing file");
    return kSuccess;
}

Maybe<void> DeletePathWithRetry(PatchFileSystem& fileSystem, const std::string& path, const RetryPolicy& retryPolicy,
                                const CancellationToken* token) {
    // When the check itself fails, the path counts as present, so that the deletion is tried and
    // gives the real error.
    if (!fileSystem.PathExists(path).ValueOr(true)) return kSuccess;
    return RetryWithBackoff(retryPolicy, token, [&] { return fileSystem.DeletePath(path); });
}

}  // namespace Tarn
