/*
 * Runs one update as a chain in which each step relies on the one before: verify the install
 * against its database, repair the database where they differ, plan from the database and the
 * manifest, open the chunk cache for that plan and execute it. FullRepair wraps the chain and,
 * after a failure that a wrong database could explain, verifies again and rebuilds everything.
 * What links the steps is the request's database, which the repair changes and the planner then
 * reads. Nothing here runs the update a second time, so a caller that wants to profit from the
 * full repair has to call again.
 */
#include "update/InstallUpdater.h"

#include <unordered_set>

#include "core/Shortage.h"

namespace Tarn {
namespace {

// The listed causes lie outside the database, so a rebuild would read the whole install only for
// the same failure to come back. A code that isn't listed counts as curable unless the failure is
// a shortage, so a new code leads to a full repair until it is added here.
bool MayBeCuredByRepair(const Failure& failure) {
    switch (failure.GetCode()) {
        case FailureCode::Cancelled:
        case FailureCode::NoDiskSpace:
        case FailureCode::DownloaderConnection:
        case FailureCode::DownloaderClientError:
        case FailureCode::DownloaderServerError:
        case FailureCode::DownloaderAuthorization:
        case FailureCode::DownloadedCorruptData:
        case FailureCode::AddressResolution:
        case FailureCode::FileLocked:
            return false;
        default:
            return !IsShortage(failure);
    }
}

// A chunk that the cache holds already was fetched or saved by an earlier run: this one neither downloads nor caches
// it, so it is no part of the work ahead, which is what the totals count and the executor's events then fill.
void ReportPlanTotals(const UpdateRequest& request, const UpdatePlan& plan, const ChunkCache& cache) {
    uint64_t reusedBytes = 0;
    uint64_t bytesToWrite = 0;
    uint64_t bytesToDownload = 0;
    for (const FilePlan& file : plan.filePlans) {
        for (const SlicePlan& slice : file.slices) {
            bytesToWrite += slice.length;
            for (const SliceChunk& entry : slice.chunks) {
                // Counted for each use, as each one is a separate copy: a chunk of 100 bytes that
                // two slices take from a source adds 200.
                if (entry.sourceIndex != SliceChunk::kNoSource) reusedBytes += entry.chunk->uncompressedSize;
            }
        }
    }

    // The set drops repeated ids, so each chunk adds its size once, and it serves the lookup in
    // the next loop.
    const std::unordered_set<uint64_t> downloads(plan.chunksToDownload.begin(), plan.chunksToDownload.end());
    for (const uint64_t id : downloads) {
        // The plan must have been made from this manifest, as the result of FindChunk is used
        // without a test. Downloads count compressed bytes, reused chunks uncompressed ones.
        if (!cache.Contains(id)) bytesToDownload += request.manifest->FindChunk(id)->compressedSize;
    }
    // What goes into the cache without being downloaded comes from the install, so it counts as
    // reused. An id that is in both lists has been counted as a download above.
    for (const uint64_t id : plan.cachedChunks) {
        if (!cache.Contains(id) && !downloads.contains(id)) {
            reusedBytes += request.manifest->FindChunk(id)->uncompressedSize;
        }
    }
    request.patchProgress(reusedBytes, bytesToWrite, bytesToDownload);
}

}  // namespace

// The file system and the pool are held by reference and must outlive this object.
InstallUpdater::InstallUpdater(InstallUpdaterOptions options, PatchLogger logger, PatchFileSystem& fileSystem,
                               ChunkSource downloadChunks, RechunkerPool& rechunker)
    : options_(std::move(options)),
      logger_(std::move(logger)),
      fileSystem_(fileSystem),
      downloadChunks_(std::move(downloadChunks)),
      rechunker_(rechunker) {}

Maybe<void> InstallUpdater::FullRepair(const UpdateRequest& request, const CancellationToken* token) const {
    TARN_TRY(RequireDatabaseAndManifest(request.database, request.manifest));
    Maybe<void> updated = UpdateWithPartialRepair(request, token);
    if (updated) return updated;
    // Now, as the repair may delete or replace what failed: a file that can't be read is fetched again.
    if (request.diagnoseFailure) updated.GetFailure().AddFields(request.diagnoseFailure(updated.GetFailure()));
    if (!request.allowRepair || !MayBeCuredByRepair(updated.GetFailure())) return updated;

    LogFailureEvent(logger_, LogLevel::Warn, 0, "updater.full_repair", updated.GetFailure());
    // The first report is out of date by now, since the failed update may have changed files and
    // rows. If this check or the repair fails, that failure is returned in place of the update's.
    TARN_ASSIGN(const VerifyResult report, Verify(request, token));
    TARN_TRY(PerformRepair(request, report, /*full=*/true, token), "Error performing full repair of {path}",
             request.installPath);
    return updated;
}

Maybe<void> InstallUpdater::UpdateWithPartialRepair(const UpdateRequest& request,
                                                    const CancellationToken* token) const {
    const std::string& path = request.installPath;
    // Has to precede the plan, which trusts the rows: one that misdescribes its file would have
    // the update reuse bytes that aren't there.
    TARN_TRY(RepairIfInconsistent(request, token));

    LogWithFields(logger_, "Creating update plan for {path}", path);
    TARN_ASSIGN(const std::unique_ptr<UpdatePlan> plan,
                CreateUpdatePlan(options_.planner, *request.database, *request.manifest, request.installTags,
                                 request.updateTags),
                "Error creating update plan");
    // Null means that there is nothing to do; an error in planning has returned already.
    if (!plan) {
        LogWithFields(logger_, "Product install at {path} is up-to-date", path);
        DiscardKeptCache(request.chunkCachePath);
        return kSuccess;
    }

    LogWithFields(logger_, "Starting update of {path}", path);
    // Opened before the totals are reported, because they leave out the chunks that the cache
    // holds.
    ChunkCache cache(options_.chunkCache, request.chunkCachePath, logger_, fileSystem_,
                     UsableChunksOf(*plan, *request.manifest), token);
    TARN_TRY(cache.DropUnusedRecords(token));
    if (request.patchProgress) ReportPlanTotals(request, *plan, cache);
    const UpdateExecutor executor(options_.executor, logger_, fileSystem_, downloadChunks_, cache);
    TARN_TRY(executor.ExecuteUpdatePlan(path, plan.get(), request.database, request.manifest, token),
             "Error performing update");
    // Kept by a run that ends otherwise, for the next.
    cache.Discard();
    LogWithFields(logger_, "Update of {path} to release {releaseId@hex} completed successfully", path,
                  request.manifest->GetId());
    return kSuccess;
}

// What an earlier run kept is of no use once the install is up to date.
void InstallUpdater::DiscardKeptCache(const std::string& path) const {
    // Without a path the cache was a temporary one, so there is no file of an earlier run to look
    // for.
    if (path.empty()) return;
    // Comes before the test below, which asks only about the cache file and would skip a draft
    // that stands alone.
    DeleteChunkCacheDraft(fileSystem_, path, logger_);
    // When the existence can't be determined, the deletion is tried anyway. A failure there is
    // only logged, as the install is up to date regardless.
    if (!fileSystem_.PathExists(path).ValueOr(true)) return;
    if (Maybe<void> deleted = fileSystem_.DeletePath(path); !deleted) {
        LogFailureWarning(logger_, AddFailureContext(deleted.GetFailure(), "Couldn't delete cache file {path}", path));
    }
}

Maybe<void> InstallUpdater::RepairIfInconsistent(const UpdateRequest& request, const CancellationToken* token) const {
    TARN_ASSIGN(const VerifyResult report, Verify(request, token));
    if (report.IsClean()) return kSuccess;

    // Serves two ends: it is the error returned when repair isn't allowed, and otherwise just the
    // text of the log event.
    Failure findings = MakeFailure(FailureCode::CorruptData,
                                   "Install failed to verify due to {missingFiles} missing files, {inconsistentFiles} "
                                   "inconsistent files, {extraFiles} extra files and {extraDirs} extra directories",
                                   report.missingFiles.size(), report.inconsistentFiles.size(),
                                   report.extraFiles.size(), report.extraDirectories.size());
    if (!request.allowRepair) return findings;
    LogFailureEvent(logger_, LogLevel::Okay, 1, "updater.partial_repair", findings);
    TARN_TRY(PerformRepair(request, report, /*full=*/false, token), "Error performing partial repair of {path}",
             request.installPath);
    return kSuccess;
}

// Differences are no failure of this method: they come back in the report, and the caller asks
// IsClean. A failure means that the check itself couldn't be carried out.
Maybe<VerifyResult> InstallUpdater::Verify(const UpdateRequest& request, const CancellationToken* token) const {
    LogWithFields(logger_, "Verifying install {path}", request.installPath);
    const Verifier verifier(options_.verifyRetryPolicy, MakeContextLogger(logger_, "Verification: "), fileSystem_);
    const VerifyInstallRequest check = {.installPath = request.installPath,
                                        .database = request.database,
                                        .manifest = request.manifest,
                                        .installTags = request.installTags,
                                        .ignoredPaths = request.preservedPaths,
                                        .onlyKnownPaths = request.onlyKnownPaths};
    TARN_ASSIGN(VerifyResult report, verifier.VerifyInstallAgainstDatabase(check, token),
                "Error verifying install at {path}", request.installPath);
    return report;
}

// The report must come from a Verify of the same request, as the rebuild takes its lists of files
// and directories from there. It is passed on by reference and has to live until the rebuild
// returns.
Maybe<void> InstallUpdater::PerformRepair(const UpdateRequest& request, const VerifyResult& report, bool full,
                                          const CancellationToken* token) const {
    LogWithFields(logger_, "Performing {} of install at {path}", full ? "full repair" : "partial repair",
                  request.installPath);
    const PatchDatabaseRebuilder rebuilder(options_.rebuildRetryPolicy, MakeContextLogger(logger_, "Repair: "),
                                           fileSystem_, rechunker_);
    return rebuilder.RebuildPatchDatabase({.installPath = request.installPath,
                                           .database = request.database,
                                           .manifest = request.manifest,
                                           .verifyResult = report,
                                           .preservedPaths = request.preservedPaths,
                                           .rechunkAll = full,
                                           .verifyProgress = request.verifyProgress},
                                          token);
}

}  // namespace Tarn
