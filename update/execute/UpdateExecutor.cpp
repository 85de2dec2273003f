#include "update/execute/UpdateExecutor.h"

#include "update/ReleaseFiles.h"
#include "update/execute/ExistingChunks.h"
#include "update/execute/FileWriter.h"
#include "update/execute/RowsFirstFileSystem.h"

namespace Tarn {
namespace {

Maybe<void> DeleteInstalledFile(const ExecutionState& state, const FileRecord& row) {
    LogVerbose(state.logger, "Deleting file {path}", row.path);
    TARN_ASSIGN(const std::vector<ChunkRecord> needed, FindChunksToCache(state, row.pathId));
    if (!needed.empty()) {
        TARN_ASSIGN(const InstallFile file, state.OpenForRead(row), "Error opening file");
        TARN_TRY(CacheChunks(state, file, needed));
    }
    // The disk goes first, so that no file outlives the row that marks it as the install's.
    TARN_TRY(state.DeletePath(row.path), "Error removing file from disk");
    TARN_TRY(state.database.DeleteChunks(row.pathId), "Error removing file chunks from database");
    TARN_TRY(state.database.DeleteFile(row.pathId), "Error removing file from database");
    return kSuccess;
}

// One that still holds something stays.
void DeleteInstalledDirectory(const ExecutionState& state, const std::string& path) {
    LogVerbose(state.logger, "Deleting directory {path}", path);
    // Folders that the game has left in it, at any depth, go with it.
    Maybe<void> deleted = RemoveEmptyFolders(state.fileSystem, state.installRoot, path, state.token);
    if (deleted) deleted = state.DeletePath(path);
    if (!deleted) {
        LogFailureWarning(state.logger,
                          AddFailureContext(deleted.GetFailure(), "Error removing deleted directory {path}", path));
    }
}

Maybe<void> ExecuteDeletions(const ExecutionState& state) {
    for (const uint64_t pathId : state.plan.filesToDelete) {
        TARN_TRY(CheckCancelled(state.token));
        TARN_ASSIGN(const FileRecord row, state.RequireFileRow(pathId), "Error looking up file {path} in database",
                    FormatId(pathId));
        TARN_TRY(DeleteInstalledFile(state, row), "Error deleting file {path}", row.path);
    }
    for (const std::string& path : state.plan.directoriesToDelete) {
        TARN_TRY(CheckCancelled(state.token));
        DeleteInstalledDirectory(state, path);
    }
    return kSuccess;
}

Maybe<void> ExecuteFilePlans(const ExecutionState& state, DownloadQueue& downloads) {
    FileWriter writer(state, downloads);
    for (const FilePlan& plan : state.plan.filePlans) {
        TARN_TRY(CheckCancelled(state.token));
        const std::string path = state.manifest.GetFilePath(*plan.file);
        if (IsSymlink(*plan.file)) {
            TARN_TRY(writer.ExecuteSymlinkPlan(plan, path), "Error processing symbolic link {targetPath}", path);
        } else {
            TARN_TRY(writer.ExecuteFilePlan(plan, path), "Error processing file {targetPath}", path);
        }
    }
    return kSuccess;
}

}  // namespace

UpdateExecutor::UpdateExecutor(const ExecutorOptions& options, PatchLogger logger, PatchFileSystem& fileSystem,
                               ChunkSource downloadChunks, ChunkCache& cache)
    : options_(options),
      logger_(std::move(logger)),
      fileSystem_(fileSystem),
      downloadChunks_(std::move(downloadChunks)),
      cache_(cache) {}

Maybe<void> UpdateExecutor::ExecuteUpdatePlan(const std::string& installRoot, const UpdatePlan* plan,
                                              PatchDatabase* database, const ReleaseManifest* manifest,
                                              const CancellationToken* token) const {
    if (!plan) return Failure(FailureCode::InvalidArgument, "Argument plan can't be null");
    TARN_TRY(RequireDatabaseAndManifest(database, manifest));
    TARN_TRY(GetChunkHashType(manifest));

    // The rows of one file, and of the end of the one before, share a commit.
    database->HoldWrites();
    RowsFirstFileSystem disk(fileSystem_, *database);
    InstallNames names(disk, installRoot);
    const ExecutionState state = {options_, logger_, disk,      cache_,    installRoot,
                                  names,    *plan,   *database, *manifest, token};
    Maybe<void> result = Execute(state);
    // What is held was written after the last change to the disk, and so is true whatever the result.
    if (Maybe<void> committed = database->StopHoldingWrites(); !committed) {
        AddFailureContext(committed.GetFailure(), "Error writing to database");
        if (result) return committed;
        LogFailureError(logger_, committed.GetFailure());
    }
    return result;
}

Maybe<void> UpdateExecutor::Execute(const ExecutionState& state) const {
    DownloadQueue downloads(state, downloadChunks_);
    TARN_TRY(downloads.QueueChunkDownload(), "Error issuing initial chunk downloads");
    TARN_TRY(ExecuteDeletions(state));
    return ExecuteFilePlans(state, downloads);
}

}  // namespace Tarn
