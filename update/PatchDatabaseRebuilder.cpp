/*
 * Turns a verification report into rows that match the disk. The files are first sorted into those
 * to cut, to delete and to leave alone; the pool then cuts while the calling thread takes the
 * results in order and writes the rows, and after that surplus files and the rows of missing ones
 * are removed. Directories come last, because the set of those to delete starts with every
 * directory on disk and shrinks with each file that stays. A file that can't be cut costs only
 * that file, whereas a shortage, a cancellation or a failed database write ends the run.
 */
#include "update/PatchDatabaseRebuilder.h"

#include <unordered_set>

#include "core/Shortage.h"
#include "data/ChunkId.h"
#include "data/Path.h"
#include "data/PathId.h"

namespace Tarn {
namespace {

// The views point into the report, which must outlive them. Missing files are in neither list, as
// they have no content to cut; RechunkAndClean removes their rows.
std::vector<std::string_view> ListCandidates(const RepairRequest& request) {
    const VerifyResult& report = request.verifyResult;
    std::vector<std::string_view> paths;
    if (request.rechunkAll) {
        for (const auto& [path, onDisk] : report.diskEntries) {
            if (!onDisk.isDirectory) paths.push_back(path);
        }
    } else {
        for (const FileRecord& row : report.inconsistentFiles) paths.push_back(row.path);
        paths.insert(paths.end(), report.extraFiles.begin(), report.extraFiles.end());
    }
    return paths;
}

// The directories that hold neither an untouched file nor a preserved path.
PathSet FindEmptyDirectories(const RepairRequest& request, const std::vector<std::string_view>& untouchedFiles) {
    PathSet directories;
    for (const auto& [path, onDisk] : request.verifyResult.diskEntries) {
        if (onDisk.isDirectory) directories.insert(directories.end(), path);
    }
    // A file that stays keeps its whole chain of directories: a/b/c.txt takes both a and a/b out
    // of the set. Files that are yet to be cut aren't considered here, since they may still be
    // deleted; RechunkFiles protects theirs one by one.
    for (const std::string_view path : untouchedFiles) ProtectAncestors(directories, path);
    for (const std::string& pattern : request.preservedPaths) ProtectAncestors(directories, pattern);
    return directories;
}

// A file that is malformed fails without a code.
bool MayPass(const Failure& failure) {
    return failure.GetCode() == FailureCode::FileLocked || failure.GetCode() == FailureCode::CorruptData;
}

// A failed read counts as not recorded, so the caller goes on to write the rows and a lasting
// database error shows up there. The chunks are compared in order, and a mere difference in order
// costs no more than a needless write.
bool IsRecorded(PatchDatabase& database, const FileRecord& row, const std::vector<ChunkRecord>& chunks) {
    if (database.FindFile(row.pathId).ValueOr() != row) return false;
    std::vector<ChunkRecord> recorded;
    const Maybe<void> read = database.ForEachChunkInRange(row.pathId, [&](const ChunkRecord& chunk) -> Maybe<void> {
        recorded.push_back(chunk);
        return kSuccess;
    });
    return read && recorded == chunks;
}

Maybe<void> ForgetChunks(PatchDatabase& database, const std::string& path) {
    TARN_TRY(database.DeleteChunks(PathIdHash(path)), "Error removing chunks for rechunked file {path}", path);
    return kSuccess;
}

Maybe<void> RecordRechunkedFile(const RepairRequest& request, const std::string& path, const FileAttributes& onDisk,
                                const FileHeader& file, const std::vector<ChunkRecord>& chunks) {
    // Size and time are those found on disk, not those of the manifest, so that the row tells the
    // planner what is really there. Of the permissions only the executable bits are kept, and a
    // difference in the others doesn't cause a rewrite.
    FileRecord row = {.pathId = PathIdHash(path),
                      .path = path,
                      .size = onDisk.size,
                      .timestamp = onDisk.lastWriteTime,
                      .permissions = onDisk.permissions & kExecutablePermission};
    // Must come before the comparison below, which looks at the whole row.
    RecordChunking(row, *request.manifest, file);
    // Most files of a repair are intact, and reading their rows is far cheaper than a transaction.
    if (IsRecorded(*request.database, row, chunks)) return kSuccess;
    // One transaction, so that a stop never leaves the row without its chunks.
    TARN_TRY(request.database->ReplaceFileAndChunks(row, chunks), "Error recording rechunked file {path}", path);
    return kSuccess;
}

}  // namespace

PatchDatabaseRebuilder::PatchDatabaseRebuilder(const RetryPolicy& retryPolicy, PatchLogger logger,
                                               PatchFileSystem& fileSystem, RechunkerPool& rechunker)
    : retryPolicy_(retryPolicy), logger_(std::move(logger)), fileSystem_(fileSystem), rechunker_(rechunker) {}

Maybe<void> PatchDatabaseRebuilder::RebuildPatchDatabase(const RepairRequest& request,
                                                         const CancellationToken* token) const {
    // Checked before anything is changed, as the steps below dereference both pointers.
    TARN_TRY(RequireDatabaseAndManifest(request.database, request.manifest));
    TARN_TRY(RechunkAndClean(request, token), "Error rebuilding patch database");
    return kSuccess;
}

Maybe<void> PatchDatabaseRebuilder::RechunkAndClean(const RepairRequest& request,
                                                    const CancellationToken* token) const {
    const VerifyResult& report = request.verifyResult;
    const RechunkSelection selection = SelectFilesToRechunk(request);
    // All three tests are needed. A full repair has files to cut even when the report is clean,
    // and a report with only missing files or extra directories selects no file but still leaves
    // work to do.
    if (selection.items.empty() && report.IsClean() && selection.filesToDelete.empty()) return kSuccess;

    PathSet emptyDirectories = FindEmptyDirectories(request, selection.untouchedFiles);
    // Announced before the first file is queued, so the listener knows the totals before any
    // cutting starts.
    if (request.verifyProgress) request.verifyProgress(selection.totalBytes, selection.items.size());
    TARN_TRY(RechunkFiles(request, selection.items, emptyDirectories, token));

    for (const std::string& path : selection.filesToDelete) {
        TARN_TRY(CheckCancelled(token));
        TARN_TRY(DeleteExtraFile(request, path, token));
    }
    // These files are gone from the disk already, so only their rows are left to remove.
    for (const FileRecord& row : report.missingFiles) {
        TARN_TRY(CheckCancelled(token));
        TARN_TRY(ForgetMissingFile(*request.database, row));
    }
    // A path sorts after its own prefix, so going backward reaches a/b before a, which can be
    // empty only once a/b is gone.
    for (auto deepestFirst = emptyDirectories.rbegin(); deepestFirst != emptyDirectories.rend(); ++deepestFirst) {
        const std::string& path = *deepestFirst;
        TARN_TRY(CheckCancelled(token));
        // A directory that stays is only logged, as all files and rows have been dealt with by
        // now.
        if (Maybe<void> deleted = DeleteEmptyDirectory(request, path); !deleted) {
            LogFailureWarning(logger_,
                              AddFailureContext(deleted.GetFailure(), "Error removing empty directory {path}", path));
        }
    }
    return kSuccess;
}

// Sorts each candidate by what the release says about its path. The items refer to entries of the
// report and mustn't outlive it.
PatchDatabaseRebuilder::RechunkSelection PatchDatabaseRebuilder::SelectFilesToRechunk(
    const RepairRequest& request) const {
    const VerifyResult& report = request.verifyResult;
    const std::vector<std::string_view> candidates = ListCandidates(request);

    RechunkSelection selection;
    for (const std::string_view candidate : candidates) {
        const auto entry = report.diskEntries.find(candidate);
        // A row can be inconsistent with nothing listed on disk for its path, and then there is
        // nothing to cut or delete.
        if (entry == report.diskEntries.end()) continue;
        const auto& [path, onDisk] = *entry;
        const auto target = report.installFiles.find(path);
        if (target == report.installFiles.end()) {
            selection.filesToDelete.push_back(path);
        } else if (const uint8_t version = GetChunkingParameters(*request.manifest, *target->second).version;
                   version > kLatestChunkingVersion) {
            // A format above kLatestChunkingVersion can't be reproduced here, so no rows could
            // describe the file. It goes the way of an extra file, together with any rows it has.
            LogWithFields(logger_,
                          "Marking file {path} with unsupported chunking format version {version} for deletion", path,
                          version);
            selection.filesToDelete.push_back(path);
        } else {
            selection.items.push_back({path, onDisk, *target->second});
            selection.totalBytes += onDisk.size;
        }
    }

    // With files a, b and c on disk and only b inconsistent, the candidates are b alone, and a and
    // c are untouched. In a full repair every file is a candidate and this list stays empty.
    const std::unordered_set<std::string_view> selected(candidates.begin(), candidates.end());
    for (const auto& [path, onDisk] : report.diskEntries) {
        if (!onDisk.isDirectory && !selected.contains(path)) selection.untouchedFiles.push_back(path);
    }
    return selection;
}

Maybe<void> PatchDatabaseRebuilder::RechunkFiles(const RepairRequest& request, const std::vector<RechunkItem>& items,
                                                 PathSet& emptyDirectories, const CancellationToken* token) const {
    // All are queued before the first wait, so the pool keeps cutting while this thread writes rows.
    std::vector<RechunkResult> results;
    results.reserve(items.size());
    for (const RechunkItem& item : items) results.push_back(QueueRechunk(*request.manifest, item));

    for (size_t i = 0; i < items.size(); ++i) {
        const auto& [path, onDisk, file] = items[i];
        // The result at an index belongs to the item at the same index. They are taken in the
        // order of queuing, even if a later one is ready sooner.
        Maybe<std::vector<ChunkRecord>> chunks = AwaitRechunk(*request.manifest, items[i], results[i], token);
        // Also after a result that was ready, or many small files would never be interrupted.
        TARN_TRY(CheckCancelled(token));
        // Has to be tested before the branch that deletes the file, or a shortage would cost files
        // that are intact.
        if (!chunks && IsShortage(chunks.GetFailure())) return chunks.GetFailure();  // no fault of the file's
        if (chunks) {
            TARN_TRY(RecordRechunkedFile(request, path, onDisk, file, *chunks));
            // Only now is it certain that the file stays. A directory whose files all fail remains
            // in the set and is deleted at the end.
            ProtectAncestors(emptyDirectories, path);
        } else {
            LogFailureWarning(logger_, AddFailureContext(chunks.GetFailure(), "Error rechunking file {path}", path));
            TARN_TRY(DeleteUnchunkableFile(request, path, token));
        }
    }
    return kSuccess;
}

// The ready failure carries no code, so MayPass refuses a retry and RechunkFiles deletes the entry
// without delay.
RechunkResult PatchDatabaseRebuilder::QueueRechunk(const ReleaseManifest& manifest, const RechunkItem& item) const {
    // A link has no chunks, nor has a special file, which opens for no read. It is deleted, and the update creates
    // the release's file or link there.
    if (item.onDisk.IsSymlink() || item.onDisk.isSpecial) return MakeReadyResult<std::vector<ChunkRecord>>(Failure());
    // An id of 0 means that the file names no key. Any other id must be present in the manifest,
    // as the result of FindKey is dereferenced at once.
    const uint16_t keyId = item.file.key_id();
    std::string key(keyId != 0 ? ToView(manifest.FindKey(keyId)->data()) : "");
    return rechunker_.CheckChunkingParameters(item.path, GetChunkingParameters(manifest, item.file), item.file.type(),
                                              std::move(key));
}

// A failure costs the file, and all of it is downloaded again. A lock or a read error gets its time to pass first.
Maybe<std::vector<ChunkRecord>> PatchDatabaseRebuilder::AwaitRechunk(const ReleaseManifest& manifest,
                                                                     const RechunkItem& item,
                                                                     const RechunkResult& queued,
                                                                     const CancellationToken* token) const {
    Maybe<std::vector<ChunkRecord>> chunks = queued.Wait(token);
    // The first attempt isn't counted: a policy that allows retries 0 and 1 but not 2 makes three
    // attempts in all. Each retry queues the whole file again, while the pool can go on with the
    // files behind it.
    for (int64_t retries = 0; !chunks && MayPass(chunks.GetFailure()) && retryPolicy_.AllowsRetry(retries); ++retries) {
        TARN_TRY(SleepUnlessCancelled(retryPolicy_.DelaySeconds(retries), token));
        chunks = QueueRechunk(manifest, item).Wait(token);
    }
    return chunks;
}

// The rows go first here, the reverse of DeleteExtraFile: a stop halfway leaves a file that the
// database doesn't know, not rows for content that couldn't be cut.
Maybe<void> PatchDatabaseRebuilder::DeleteUnchunkableFile(const RepairRequest& request, const std::string& path,
                                                          const CancellationToken* token) const {
    TARN_TRY(ForgetChunks(*request.database, path));
    TARN_TRY(request.database->DeleteFile(PathIdHash(path)), "Error removing rechunked file {path} from database",
             path);
    LogVerbose(logger_, "Deleting file {path} that failed rechunking from disk", path);
    const std::string fullPath = JoinPath(request.installPath, path);
    TARN_TRY(DeletePathWithRetry(fileSystem_, fullPath, retryPolicy_, token), "Error deleting rechunked file {path}",
             fullPath);
    return kSuccess;
}

Maybe<void> PatchDatabaseRebuilder::DeleteExtraFile(const RepairRequest& request, const std::string& path,
                                                    const CancellationToken* token) const {
    LogVerbose(logger_, "Deleting file {path} from disk", path);
    // POSIX allows names such as "..\x", which would address another file. They stay, and are in nobody's way.
    if (const Maybe<std::string> fullPath = ResolveInstallPath(request.installPath, path); !fullPath) {
        LogFailureWarning(logger_, fullPath.GetFailure());
    } else {
        // The disk goes first: a file that stays keeps the rows that mark it as the install's, and the next run
        // deletes it, where without them it would pass for the player's own.
        TARN_TRY(DeletePathWithRetry(fileSystem_, *fullPath, retryPolicy_, token), "Error deleting extra file {path}",
                 *fullPath);
    }
    // Reached also when the path couldn't be resolved, so that the file stays but its rows don't.
    const uint64_t pathId = PathIdHash(path);
    TARN_TRY(request.database->DeleteChunks(pathId), "Error removing chunks for extra file {path}", path);
    TARN_TRY(request.database->DeleteFile(pathId), "Error removing entry for extra file {path}", path);
    return kSuccess;
}

Maybe<void> PatchDatabaseRebuilder::ForgetMissingFile(PatchDatabase& database, const FileRecord& row) const {
    LogVerbose(logger_, "Deleting file {path} from database", row.path);
    // Chunks before the row: after a stop in between, the row still makes the next verification
    // report the file as missing, and the rest is cleaned up then.
    TARN_TRY(database.DeleteChunks(row.pathId), "Error removing chunks for missing file {path}", row.path);
    TARN_TRY(database.DeleteFile(row.pathId), "Error removing missing file {path} from database", row.path);
    return kSuccess;
}

// Tried once, unlike the deletion of a file, since the caller only logs a failure. The name comes
// from the disk, so it has to be resolved against the install like that of an extra file.
Maybe<void> PatchDatabaseRebuilder::DeleteEmptyDirectory(const RepairRequest& request, const std::string& path) const {
    LogVerbose(logger_, "Deleting directory {path}", path);
    TARN_ASSIGN(const std::string fullPath, ResolveInstallPath(request.installPath, path));
    return fileSystem_.DeletePath(fullPath);
}

}  // namespace Tarn
