/*
 * Puts a commit of the held database writes in front of each change to the disk. Every method here
 * calls CommitRows first and returns its failure without passing the change on.
 */
#include "update/execute/RowsFirstFileSystem.h"

namespace Tarn {

// Counts as a change, because opening for writing can create the file.
Maybe<FileHandle> RowsFirstFileSystem::OpenForWrite(const std::string& path) {
    TARN_TRY(CommitRows());
    return disk_.OpenForWrite(path);
}

Maybe<TemporaryFile> RowsFirstFileSystem::CreateTempFile(const std::string& directory) {
    TARN_TRY(CommitRows());
    return disk_.CreateTempFile(directory);
}

Maybe<void> RowsFirstFileSystem::WriteAt(FileHandle file, uint64_t offset, const void* data, uint64_t size) {
    TARN_TRY(CommitRows());
    return disk_.WriteAt(file, offset, data, size);
}

// The rows of a slice are deleted just before its bytes are written, and this commit makes that
// deletion land ahead of the new bytes.
Maybe<void> RowsFirstFileSystem::WritePiecesAt(FileHandle file, uint64_t offset,
                                               std::span<const std::string_view> pieces) {
    TARN_TRY(CommitRows());
    return disk_.WritePiecesAt(file, offset, pieces);
}

// When a file is cut, the rows beyond its new end have just been deleted, and they must be gone
// before the bytes are.
Maybe<void> RowsFirstFileSystem::SetSize(FileHandle file, uint64_t size) {
    TARN_TRY(CommitRows());
    return disk_.SetSize(file, size);
}

Maybe<void> RowsFirstFileSystem::SetPermissions(FileHandle file, bool executable) {
    TARN_TRY(CommitRows());
    return disk_.SetPermissions(file, executable);
}

Maybe<void> RowsFirstFileSystem::DeletePath(const std::string& path) {
    TARN_TRY(CommitRows());
    return disk_.DeletePath(path);
}

Maybe<void> RowsFirstFileSystem::RenameFile(const std::string& source, const std::string& target) {
    TARN_TRY(CommitRows());
    return disk_.RenameFile(source, target);
}

Maybe<void> RowsFirstFileSystem::DeleteSharedName(const std::string& path) {
    TARN_TRY(CommitRows());
    return disk_.DeleteSharedName(path);
}

Maybe<void> RowsFirstFileSystem::CreateDirectories(const std::string& path) {
    TARN_TRY(CommitRows());
    return disk_.CreateDirectories(path);
}

Maybe<void> RowsFirstFileSystem::CreateSymlink(const std::string& linkPath, const std::string& target) {
    TARN_TRY(CommitRows());
    return disk_.CreateSymlink(linkPath, target);
}

// A retry must not find nothing held, and go ahead without the rows that it was to wait for.
Maybe<void> RowsFirstFileSystem::CommitRows() {
    if (lostRows_) return *lostRows_;
    Maybe<void> committed = database_.CommitHeldWrites();
    if (committed) return kSuccess;
    // The context is added once, as the failure is stored, so later calls return it unchanged
    // instead of wrapping it again.
    lostRows_ = AddFailureContext(std::move(committed).GetFailure(), "Error writing to database");
    return *lostRows_;
}

}  // namespace Tarn
