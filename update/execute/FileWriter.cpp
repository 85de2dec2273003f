/*
 * Brings one file or symbolic link of the install to its planned state and keeps its database row
 * in step. For a file, the row is found or added, the slices are written in plan order through the
 * SliceWriter, and size and permission are fitted around them, with the row following each change.
 * The row is stored again at the end with the write time from disk, also when the slices fail. A
 * link replaces whatever is at its path, and its row is written after it exists.
 */
#include "update/execute/FileWriter.h"

#include <algorithm>

#include "data/Path.h"
#include "update/ReleaseFiles.h"
#include "update/execute/ExistingChunks.h"

namespace Tarn {

FileWriter::FileWriter(const ExecutionState& state, DownloadQueue& downloads)
    : state_(state), downloads_(downloads), slices_(state, downloads) {}

Maybe<void> FileWriter::ExecuteFilePlan(const FilePlan& plan, const std::string& path) {
    LogStructuredEvent(state_.logger, "executor.execute_file_plan", "Processing {size}-byte file {path} {stage!}",
                       plan.file->size(), path, plan.file->level());
    TARN_TRY(CreateParentDirectory(path), "Error creating target directory");

    TARN_ASSIGN(std::optional<FileRecord> row, state_.database.FindFile(plan.pathId), "Error looking up source file");
    const bool isNew = !row;
    bool created = false;
    if (isNew) {
        row = {.pathId = plan.pathId, .path = path};
        // Stored before anything at the path is touched, so that a run that stops halfway leaves a
        // row by which the next one finds the file.
        TARN_TRY(state_.database.ReplaceFile(*row), "Error adding file to database");
        TARN_ASSIGN(const bool wasFree, RemoveExistingFile(path));
        created = wasFree;
    }
    row->path = path;  // the manifest's has been checked, a stored one has not
    RecordChunking(*row, state_.manifest, *plan.file);

    // The target's handle lives inside this call, so it is closed by the time either way out reads
    // the write time.
    if (Maybe<void> written = ProcessFileSlices(plan, {isNew, created}, *row); !written) {
        RecordUnfinishedFile(*row);
        return written;
    }
    TARN_TRY(UpdateTimestamp(*row), "Error getting file timestamp");
    TARN_TRY(state_.database.ReplaceFile(*row), "Error updating file in database");
    return kSuccess;
}

Maybe<void> FileWriter::ExecuteSymlinkPlan(const FilePlan& plan, const std::string& path) {
    const std::string target(ToView(plan.file->symlink()));
    LogStructuredEvent(state_.logger, LogLevel::Okay, 1, "executor.execute_file_plan", {},
                       "Creating symlink {from} -> {to} {stage!}", path, target, plan.file->level());
    const std::string fullPath = JoinPath(state_.installRoot, path);
    TARN_TRY(CreateParentDirectory(path), "Error creating file directory");

    TARN_ASSIGN(const std::optional<FileRecord> row, state_.database.FindFile(plan.pathId),
                "Error looking up source file");
    // A row without a link target belongs to a regular file, whose chunk rows would otherwise
    // outlive the bytes that are deleted below.
    if (row && row->symlink.empty()) {
        TARN_TRY(state_.database.DeleteChunks(plan.pathId), "Error removing file chunks from database");
    }
    TARN_TRY(RemoveFolderAtFile(state_.fileSystem, state_.installRoot, path, state_.token),
             "Error deleting existing file");
    TARN_TRY(state_.DeletePath(path), "Error deleting existing file");
    TARN_TRY(state_.Retry([&] { return state_.fileSystem.CreateSymlink(fullPath, target); }));
    // The new target is recorded only once the link exists, so a failure before this leaves no row
    // that claims it.
    TARN_TRY(state_.database.ReplaceFile({.pathId = plan.pathId, .path = path, .symlink = target}),
             "Error adding file in database");
    return kSuccess;
}

Maybe<void> FileWriter::CreateParentDirectory(const std::string& path) {
    std::string directory = GetParentPath(JoinPath(state_.installRoot, path));
    // Plans that follow each other in one folder, such as a/b/x and a/b/y, check and create a/b
    // once. The member is empty at first, so the first path is never skipped, and it is set only
    // after success, so a directory that failed is tried again.
    if (directory == lastDirectory_) return kSuccess;
    // The check comes first, or the new folders could be created inside another folder that is
    // reached by its short name.
    TARN_TRY(state_.names.CheckFolders(path));
    TARN_TRY(state_.Retry([&] { return state_.fileSystem.CreateDirectories(directory); }));
    lastDirectory_ = std::move(directory);
    return kSuccess;
}

Maybe<bool> FileWriter::RemoveExistingFile(const std::string& path) {
    const std::string fullPath = JoinPath(state_.installRoot, path);
    // True only when nothing was found at the path. A failed look counts as occupied, and a path
    // that is emptied below still returns false, so that the caller sets the full size up front
    // instead of letting the file grow.
    if (!state_.fileSystem.PathExists(fullPath).ValueOr(true)) return true;
    if (Maybe<void> removed = state_.fileSystem.DeletePath(fullPath); !removed) {
        LogFailureWarning(state_.logger,
                          AddFailureContext(removed.GetFailure(), "Error removing existing file {targetPath}", path));
    }
    // A file that stays is overwritten in full, but a link would have its target overwritten. Only looking tells,
    // because a file system may let a failed delete pass.
    if (!state_.fileSystem.GetAttributes(fullPath).ValueOr().IsSymlink()) return false;
    return Failure(FailureCode::FileLocked, "A symbolic link is in the way");
}

// Keeps row.size in step with each change of size, because the row is stored even when a later
// step fails.
Maybe<void> FileWriter::ProcessFileSlices(const FilePlan& plan, NewFile newFile, FileRecord& row) {
    const std::string fullPath = JoinPath(state_.installRoot, row.path);
    InstallFile target = {plan.pathId, row.path};
    TARN_ASSIGN(target.handle, OpenTarget(row.path), "Error opening target file");
    row.symlink.clear();

    // A new row says nothing about what may have survived at its path. A file that the open has created grows with
    // its slices instead, which cover it from its start, and so its row always has the size that it has on disk.
    const uint64_t size = plan.file->size();
    // A known file that goes from 100 to 250 bytes is extended here, before its slices. One that
    // goes from 250 to 100 keeps its tail until after them, because a slice may still read chunks
    // from there.
    if (!newFile.created && (newFile.isNew || size > row.size)) {
        TARN_TRY(ExtendTo(target, size));
        row.size = size;
    }
    for (const SlicePlan& slice : plan.slices) {
        TARN_TRY(CheckCancelled(state_.token));
        TARN_TRY(slices_.ProcessSlice(target, slice), "Error processing slice {startOffset}-{endOffset}",
                 slice.startOffset, slice.EndOffset());
        // With slices that end at 100 and 250, the row's size goes to 100 and then to 250.
        if (newFile.created) row.size = std::max(row.size, slice.EndOffset());
        // ProcessSlice has just let go of the chunks that it took, which makes room under the
        // download limit.
        TARN_TRY(downloads_.QueueChunkDownload(), "Error issuing chunk downloads");
    }
    // Only a file that the open has created gets here, when its slices end short of its full size.
    // The others have been extended above.
    if (size > row.size) {
        TARN_TRY(ExtendTo(target, size));
        row.size = size;
    }
    if (size < row.size) {
        TARN_TRY(Truncate(target, size));
        row.size = size;
    }

    const bool executable = plan.file->permissions() != 0;
    // Compares yes with no rather than the raw values, so other permission bits play no part. The
    // two are known to differ inside, and so flipping the one bit makes them agree.
    if (executable != ((row.permissions & kExecutablePermission) != 0)) {
        TARN_TRY(target.handle.SetPermissions(executable), "Error setting file permissions");
        row.permissions ^= kExecutablePermission;
    }
    return kSuccess;
}

Maybe<ScopedFile> FileWriter::OpenTarget(const std::string& path) {
    const std::string fullPath = JoinPath(state_.installRoot, path);
    // This first try is not retried, so that no backoff is spent on a folder in the way, which
    // waiting would not remove.
    Maybe<ScopedFile> opened = ScopedFile::OpenForWrite(state_.fileSystem, fullPath);
    if (opened) return opened;
    // A folder of an earlier release, which the game may have left folders in, makes way for the file.
    TARN_TRY(RemoveFolderAtFile(state_.fileSystem, state_.installRoot, path, state_.token));
    return state_.Retry([&] { return ScopedFile::OpenForWrite(state_.fileSystem, fullPath); });
}

Maybe<void> FileWriter::ExtendTo(const InstallFile& target, uint64_t size) {
    TARN_TRY(target.handle.SetSize(size), "Error extending file to {size} bytes", size);
    return kSuccess;
}

Maybe<void> FileWriter::Truncate(const InstallFile& target, uint64_t size) {
    // The order matters: the chunks are found through their rows and read from the tail, so they
    // are saved first. The rows go next and the bytes last, so that no row is left for bytes that
    // have been cut off.
    TARN_TRY(CacheExistingChunks(state_, target, size, kMaxChunkOffset));
    TARN_TRY(state_.database.DeleteChunks(target.pathId, size), "Error removing truncated chunks from database");
    TARN_TRY(target.handle.SetSize(size), "Error truncating file to {size} bytes", size);
    return kSuccess;
}

// The file must be closed, or Windows may still change the time.
Maybe<void> FileWriter::UpdateTimestamp(FileRecord& row) {
    const std::string fullPath = JoinPath(state_.installRoot, row.path);
    TARN_ASSIGN(const FileAttributes onDisk, state_.Retry([&] { return state_.fileSystem.GetAttributes(fullPath); }));
    row.timestamp = onDisk.lastWriteTime;
    return kSuccess;
}

// With a row that matches the disk, the next run keeps the finished slices without reading the file again.
void FileWriter::RecordUnfinishedFile(FileRecord& row) {
    // Both failures are only logged, because the caller returns the one that stopped the file. If
    // the time can't be read, the row is still stored, with its new size and its former time.
    if (Maybe<void> stamped = UpdateTimestamp(row); !stamped) {
        LogFailureError(state_.logger, AddFailureContext(stamped.GetFailure(),
                                                         "Error getting file timestamp for {targetPath}", row.path));
    }
    if (Maybe<void> stored = state_.database.ReplaceFile(row); !stored) {
        LogFailureError(state_.logger, AddFailureContext(stored.GetFailure(),
                                                         "Error updating file {targetPath} in database", row.path));
    }
}

}  // namespace Tarn
