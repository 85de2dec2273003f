#include "TarnPatching/Update/Updater.h"

#include <functional>

#include "TarnPatching/Data/database/OpenPatchDatabase.h"
#include "TarnPatching/Data/fs/Path.h"
#include "TarnPatching/Download/chunks/ChunkDownloader.h"
#include "TarnPatching/Download/downloader/Downloader.h"
#include "TarnPatching/Download/resolver/ResolverHolder.h"
#include "TarnPatching/Update/manifest/SegmentedDownload.h"
#include "TarnPatching/Update/progress/PatchProgressTracker.h"
#include "core/system/Clock.h"
#include "core/text/Strings.h"

namespace Tarn {
namespace {

Maybe<uint64_t> ParseReleaseId(const std::string& manifestUrl) {
    Maybe<uint64_t> id = ParseUnsignedInteger(GetFileStem(manifestUrl), 16);
    if (id) return id;
    return AddFailureContext(id.GetFailure().WithCode(FailureCode::InvalidArgument),
                             "Unable to determine release ID from URL {url}", manifestUrl);
}

std::string GetBundleBaseUrl(const UpdateTarget& target) {
    if (!target.bundleUrl.empty()) return target.bundleUrl;
    return JoinPath(GetParentPath(GetParentPath(target.manifestUrl)), "bundles");
}

// A release that cannot be written is refused before anything is, and so is no reason for a repair.
Maybe<void> CheckChunksFitSlices(const ReleaseManifest& manifest, uint64_t sliceSize) {
    if (sliceSize == 0) return kSuccess;
    for (const FileHeader* file : manifest.GetFiles()) {
        for (const ManifestChunk* chunk : manifest.GetFileChunks(*file)) {
            if (chunk->uncompressedSize <= sliceSize) continue;
            return MakeFailure(FailureCode::CorruptData,
                               "{size}-byte chunk {chunkId@hex} is larger than the slice size of {sliceSize} bytes",
                               chunk->uncompressedSize, chunk->id, sliceSize);
        }
    }
    return kSuccess;
}

// One run. Its members and the locals of RunUpdate are declared so that each worker stops before what it uses is gone.
class Updater {
public:
    Updater(const ChunkingPatcherOptions& options, const PatchLogger& logger, PatchFileSystem& fileSystem,
            PatchDownloader::ClientFactory transportFactory, const UpdateTarget& target, const CancellationToken* token)
        : options_(options),
          logger_(logger),
          fileSystem_(fileSystem),
          target_(target),
          token_(token),
          tracker_(options.progress, logger, target.progress),
          events_(tracker_.GetEventLogger()),
          resolver_(options.resolver, events_),
          downloader_(options.downloader, events_, std::move(transportFactory),
                      std::bind_front(&ResolverHolder::ChooseAddress, &resolver_)) {}

    Maybe<void> RunUpdate() {
        TARN_ASSIGN(const uint64_t releaseId, ParseReleaseId(target_.manifestUrl));
        TARN_ASSIGN(const std::unique_ptr<ReleaseManifest> manifest, LoadManifest(releaseId),
                    "Error loading release manifest");
        // Refused any later, a type that is too new would set off a full repair, which deletes all it cannot chunk.
        TARN_TRY(GetChunkHashType(manifest.get()));
        TARN_TRY(CheckChunksFitSlices(*manifest, options_.installUpdater.planner.sliceSize),
                 "Error loading release manifest");

        ChunkDownloader chunkDownloader(options_.chunkDownloader, events_,
                                        std::bind_front(&Downloader::QueueRangeRequest, &downloader_),
                                        GetBundleBaseUrl(target_));
        const bool seeding = !target_.seedPath.empty();
        TARN_ASSIGN(const std::unique_ptr<PatchDatabase> database,
                    OpenPatchDatabase(options_.database, target_.databasePath, /*recover=*/!seeding, fileSystem_,
                                      logger_, options_.updaterRetryPolicy, token_),
                    "Error loading patch database");

        if (target_.repairFirst) TARN_TRY(RunRepair(*database, *manifest), "Error performing repair");
        if (target_.repairOnly) return kSuccess;
        return seeding ? RunSeeding(*database, *manifest, chunkDownloader)
                       : RunInstallUpdate(*database, *manifest, chunkDownloader);
    }

private:
    Maybe<std::unique_ptr<ReleaseManifest>> LoadManifest(uint64_t releaseId) {
        const ReleaseManifestLoader loader(options_.manifest, events_, fileSystem_,
                                           std::bind_front(&Updater::UpdaterDownloadFile, this));
        return loader.LoadReleaseManifest(releaseId, target_.manifestUrl, target_.manifestPath, token_);
    }

    WaitableResult<std::string> UpdaterDownloadFile(const std::string& url) {
        tracker_.StartFileProgress(url);
        if (!target_.lengthFirstDownload) return downloader_.QueueFileDownload(url, token_);
        return UpdaterDownloadByLength(downloader_, url, options_.downloader.connectionCount, token_);
    }

    Maybe<void> RunRepair(PatchDatabase& database, const ReleaseManifest& manifest) {
        const Verifier verifier(options_.repairVerifyRetryPolicy, MakeContextLogger(events_, "Verification: "),
                                fileSystem_);
        const VerifyInstallRequest check = {.installPath = target_.installPath,
                                            .database = &database,
                                            .manifest = &manifest,
                                            .installTags = target_.installTags,
                                            .ignoredPaths = target_.preservedPaths,
                                            .onlyKnownPaths = target_.onlyKnownPaths};
        TARN_ASSIGN(const VerifyResult report, verifier.VerifyInstallAgainstDatabase(check, token_),
                    "Error verifying install at {path}", target_.installPath);

        RechunkerPool rechunker = StartRechunker();
        const PatchDatabaseRebuilder rebuilder(options_.repairRetryPolicy, MakeContextLogger(events_, "Repair: "),
                                               fileSystem_, rechunker);
        const RepairRequest request = {.installPath = target_.installPath,
                                       .database = &database,
                                       .manifest = &manifest,
                                       .verifyResult = report,
                                       .preservedPaths = target_.preservedPaths,
                                       .rechunkAll = true,
                                       .verifyProgress = OnRebuildTotals()};
        const SteadyTime start = SteadyNow();
        TARN_TRY(rebuilder.RebuildPatchDatabase(request, token_));
        LogWithFields(events_, "Repair completed in {duration:.1f} secs", SecondsSince(start));
        return kSuccess;
    }

    Maybe<void> RunSeeding(PatchDatabase& database, const ReleaseManifest& manifest, ChunkDownloader& chunkDownloader) {
        const Seeder seeder(options_.seeder, events_, fileSystem_,
                            std::bind_front(&ChunkDownloader::DownloadChunksForSeeding, &chunkDownloader));
        const SeedRequest request = {.database = &database,
                                     .manifest = &manifest,
                                     .installTags = target_.installTags,
                                     .updateTags = target_.updateTags,
                                     .seedPath = target_.seedPath,
                                     .patchProgress = OnPatchTotals()};
        const SteadyTime start = SteadyNow();
        TARN_TRY(seeder.CreateSeedingPlan(request, token_));
        LogWithFields(events_, "Seed completed in {duration:.1f} secs", SecondsSince(start));
        return kSuccess;
    }

    Maybe<void> RunInstallUpdate(PatchDatabase& database, const ReleaseManifest& manifest,
                                 ChunkDownloader& chunkDownloader) {
        RechunkerPool rechunker = StartRechunker();
        const InstallUpdater updater(options_.installUpdater, events_, fileSystem_, ChainSeedSources(chunkDownloader),
                                     rechunker);
        const UpdateRequest request = {
            .database = &database,
            .manifest = &manifest,
            .installPath = target_.installPath,
            .chunkCachePath = target_.databasePath.empty() ? "" : ChunkCachePathOf(target_.databasePath),
            .installTags = target_.installTags,
            .updateTags = target_.updateTags,
            .preservedPaths = target_.preservedPaths,
            .onlyKnownPaths = target_.onlyKnownPaths,
            .patchProgress = OnPatchTotals(),
            .verifyProgress = OnRebuildTotals()};
        const SteadyTime start = SteadyNow();
        TARN_TRY(updater.FullRepair(request, token_));
        LogWithFields(events_, "Update completed in {duration:.1f} secs", SecondsSince(start));
        return kSuccess;
    }

    // Each seed source owns the one it falls back on, so its threads have ended before that one is destroyed.
    ChunkSource ChainSeedSources(ChunkDownloader& chunkDownloader) const {
        ChunkSource source = std::bind_front(&ChunkDownloader::DownloadChunks, &chunkDownloader);
        for (const std::string& path : target_.seedSourcePaths) {
            source = std::bind_front(
                &SeedDownloader::SeedChunks,
                std::make_shared<SeedDownloader>(options_.seedSource, events_, fileSystem_, path, source, token_));
        }
        return source;
    }

    RechunkerPool StartRechunker() const {
        return {options_.rechunker, MakeContextLogger(events_, "Rechunk: "), target_.installPath, fileSystem_};
    }

    PatchTotalsCallback OnPatchTotals() {
        return std::bind_front(&PatchProgressTracker::StartUpdateProgress, &tracker_);
    }

    RebuildTotalsCallback OnRebuildTotals() {
        return std::bind_front(&PatchProgressTracker::StartRebuildProgress, &tracker_);
    }

    const ChunkingPatcherOptions& options_;
    const PatchLogger& logger_;
    PatchFileSystem& fileSystem_;
    const UpdateTarget& target_;
    const CancellationToken* const token_;
    PatchProgressTracker tracker_;
    const PatchLogger events_;  // the logger, by way of the tracker
    ResolverHolder resolver_;
    Downloader downloader_;
};

}  // namespace

Maybe<void> RunUpdateWithOptions(const ChunkingPatcherOptions& options, const PatchLogger& logger,
                                 PatchFileSystem& fileSystem, PatchDownloader::ClientFactory transportFactory,
                                 const UpdateTarget& target, const CancellationToken* token) {
    if (!transportFactory) transportFactory = std::bind_front(PatchDownloader::CreateClient, &fileSystem);
    return Updater(options, logger, fileSystem, std::move(transportFactory), target, token).RunUpdate();
}

}  // namespace Tarn
