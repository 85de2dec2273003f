/*
 * Finds the rows, and opens or deletes the files, that the steps of a run work with. The path
 * functions resolve the path against the install root, then check the names of its folders, and
 * only then touch the disk, with retries.
 */
#include "update/execute/ExecutionState.h"

#include "data/InstallPaths.h"

namespace Tarn {

Maybe<FileRecord> ExecutionState::RequireFileRow(uint64_t pathId) const {
    TARN_ASSIGN(std::optional<FileRecord> row, database.FindFile(pathId));
    if (!row) return Failure(FailureCode::CorruptData, "File not found in database");
    return *std::move(row);
}

Maybe<InstallFile> ExecutionState::OpenForRead(const FileRecord& row) const {
    TARN_ASSIGN(const std::string fullPath, ResolveInstallPath(installRoot, row.path));
    TARN_TRY(names.CheckFolders(row.path));
    TARN_ASSIGN(ScopedFile handle, Retry([&] { return ScopedFile::OpenForRead(fileSystem, fullPath); }));
    return InstallFile{row.pathId, row.path, std::move(handle)};
}

Maybe<void> ExecutionState::DeletePath(const std::string& relativePath) const {
    TARN_ASSIGN(const std::string fullPath, ResolveInstallPath(installRoot, relativePath));
    TARN_TRY(names.CheckFolders(relativePath));
    TARN_TRY(Retry([&] { return fileSystem.DeletePath(fullPath); }));
    // Only once the delete has succeeded, because until then a folder known at or below the path
    // may still be there.
    names.Forget(relativePath);
    return kSuccess;
}

}  // namespace Tarn
