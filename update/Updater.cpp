/*
 * Carries out one run against an install, and answers two questions about an install: whether it
 * is intact and up to date, and how much more disk space an update would take. A run reads the
 * release ID from the manifest URL, takes the lock, opens the database, loads the manifest and
 * refuses a release that it cannot write. Then comes the repair, if asked for, and after it either
 * seeding or the update. The workers report through one progress tracker, and chunks come through
 * a chain of sources that ends in the chunk downloader. The check takes the same lock as a run,
 * while the estimate takes none and opens the database read-only.
 */
#include "update/Updater.h"

#include <algorithm>
#include <functional>

#include "core/Clock.h"
#include "core/Strings.h"
#include "data/InstallLock.h"
#include "data/OpenPatchDatabase.h"
#include "data/PatchDiskFileSystem.h"
#include "data/Path.h"
#include "download/ResolverHolder.h"
#include "download/chunks/ChunkDownloader.h"
#include "download/downloader/Downloader.h"
#include "download/downloader/Url.h"
#include "update/PatchProgressTracker.h"
#include "update/ReleaseFiles.h"
#include "update/SegmentedDownload.h"
#include "update/UpdatePlanner.h"
#include "update/Verifier.h"

namespace Tarn {
namespace {

// The server reads the path alone for the file's name, so the release is named there, before any query or fragment.
Maybe<uint64_t> ReadReleaseId(std::string_view manifestUrl) {
    // For "releases/00AB.manifest?x=1" this leaves "releases/00AB.manifest". A slash or a dot in
    // the query would otherwise shift where the file's name begins and ends.
    const std::string_view resource = WithoutQueryOrFragment(manifestUrl);
    if (IsServerUrl(manifestUrl)) {
        // The search below starts three characters past the start of "://", so that the scheme's
        // own slashes don't pass for a path. With the host named there, "://" is at index 4 and
        // the search starts at 7.
        TARN_TRY(CheckServerUrl(manifestUrl));
        // "http://abc.de?/x" names the host abc.de and no file, let alone release ABC.
        if (resource.find('/', resource.find("://") + 3) == std::string_view::npos) return Failure("it has no path");
    }
    // The stem is read as hexadecimal: 00AB gives 171.
    return ParseUnsignedInteger(GetFileStem(resource), 16);
}

}  // namespace

// Whatever went wrong, the failure leaves with the code InvalidArgument and with the full URL in
// its context, so callers have one code to test for. The unnamed namespace is closed around this
// function because other files must be able to link to it.
Maybe<uint64_t> ParseReleaseId(std::string_view manifestUrl) {
    Maybe<uint64_t> id = ReadReleaseId(manifestUrl);
    if (id) return id;
    return AddFailureContext(id.GetFailure().WithCode(FailureCode::InvalidArgument),
                             "Unable to determine release ID from URL {url}", manifestUrl);
}

namespace {

// A bundle URL of the target's own wins. Otherwise the bundles are taken to lie beside the
// manifest's folder: "cdn/releases/00AB.manifest" goes up two levels to "cdn" and becomes
// "cdn/bundles". The query goes first, as a slash in it would count as a level.
std::string GetBundleBaseUrl(const UpdateTarget& target) {
    if (!target.bundleUrl.empty()) return target.bundleUrl;
    return JoinPath(GetParentPath(GetParentPath(WithoutQueryOrFragment(target.manifestUrl))), "bundles");
}

// At least one of the four lists must have an entry, because front() on an empty vector is
// undefined. Extra files are named first, then extra directories, then inconsistent files, and
// missing ones last.
const std::string& ExamplePath(const VerifyResult& result) {
    if (!result.extraFiles.empty()) return result.extraFiles.front();
    if (!result.extraDirectories.empty()) return result.extraDirectories.front();
    return (result.inconsistentFiles.empty() ? result.missingFiles : result.inconsistentFiles).front().path;
}

// The values are matched to the placeholders by position, not by name, so both must keep the same
// order.
Failure DescribeDamage(const VerifyResult& result) {
    return MakeFailure(
        "Install failed to verify due to {missingFiles} missing files, {inconsistentFiles} inconsistent files, "
        "{extraFiles} extra files and {extraDirectories} extra directories {path!}",
        result.missingFiles.size(), result.inconsistentFiles.size(), result.extraFiles.size(),
        result.extraDirectories.size(), ExamplePath(result));
}

// The files to write are counted by file plan, and so include those where only the size, the
// executable flag or the link target changes.
Failure DescribeBacklog(const UpdatePlan& plan) {
    return MakeFailure(
        "Install is not up to date due to {chunksToDownload} chunks to download, {filesToWrite} files to write, "
        "{filesToRemove} files to remove and {directoriesToRemove} directories to remove",
        plan.chunksToDownload.size(), plan.filePlans.size(), plan.filesToDelete.size(),
        plan.directoriesToDelete.size());
}

// Succeeds when the install matches its database and fails with a description of the damage
// otherwise. Without a release, the files are compared with the database alone.
Maybe<void> VerifyFiles(const UpdateTarget& target, PatchDatabase& database, const ReleaseManifest* release,
                        bool sharesFolder, PatchFileSystem& fileSystem, const PatchLogger& logger) {
    const Verifier verifier(RetryPolicy(), MakeContextLogger(logger, "Verification: "), fileSystem);
    const VerifyInstallRequest request = {.installPath = target.installPath,
                                          .database = &database,
                                          .manifest = release,
                                          .installTags = target.installTags,
                                          .ignoredPaths = target.preservedPaths,
                                          .onlyKnownPaths = target.onlyKnownPaths};
    // No token is passed, so this check runs to its end, unlike the one in RunRepair.
    TARN_ASSIGN(const VerifyResult result, verifier.VerifyInstallAgainstDatabase(request, nullptr),
                "Error verifying install");

    // In a shared folder, files that the install doesn't know are to be expected, so only missing
    // and inconsistent files count there.
    const bool isIntact = result.missingFiles.empty() && result.inconsistentFiles.empty();
    if (sharesFolder ? isIntact : result.IsClean()) return kSuccess;
    // A file of the player's in a folder where the install has a file is what no repair mends, and so what the check
    // names in place of the counts.
    for (const FileRecord& row : result.missingFiles) {
        // The verifier also lists a file as missing when a directory has its name, and only then
        // is there a directory entry under its path. A file that is simply absent has no entry and
        // is left to the counts.
        const auto entry = result.diskEntries.find(row.path);
        if (entry == result.diskEntries.end() || !entry->second.isDirectory) continue;
        TARN_TRY(CheckFolderAtFile(fileSystem, target.installPath, row.path, nullptr));
    }
    return DescribeDamage(result);
}

// Gives 0 for a file that the database has no row for, such as one that the release adds, and also
// when the lookup fails. The estimate then counts less space as freed, and so errs towards asking
// for more.
uint64_t RecordedSize(PatchDatabase& database, uint64_t pathId) {
    const std::optional<FileRecord> file = database.FindFile(pathId).ValueOr();
    return file ? file->size : 0;
}

// The member pointer picks which size is summed, so one function serves both the compressed and
// the uncompressed total, over a vector or a set of IDs. An ID that the manifest doesn't have adds
// nothing.
template <class ChunkIds>
uint64_t SumChunkSizes(const ReleaseManifest& manifest, const ChunkIds& ids, uint32_t ManifestChunk::*size) {
    // In 64 bits, since the sizes themselves have only 32 and a release may well add up to more
    // than 4 GiB.
    uint64_t total = 0;
    for (const uint64_t id : ids) {
        if (const ManifestChunk* chunk = manifest.FindChunk(id)) total += chunk->*size;
    }
    return total;
}

// A release that cannot be written is refused before anything is, and so is no reason for a repair.
Maybe<void> CheckChunksFitSlices(const ReleaseManifest& manifest, uint64_t sliceSize) {
    // Zero stands for no limit. Without this line, it would refuse every chunk that isn't empty.
    if (sliceSize == 0) return kSuccess;
    // Goes through all files of the release, whichever tags the target selects, so an oversized
    // chunk in a file that this install would not hold is refused as well.
    for (const FileHeader* file : manifest.GetFiles()) {
        for (const ManifestChunk* chunk : manifest.GetFileChunks(*file)) {
            // A chunk of exactly the slice size still fits: with 64 MiB, 67108864 bytes pass and
            // 67108865 do not.
            if (chunk->uncompressedSize <= sliceSize) continue;
            return MakeFailure(FailureCode::CorruptData,
                               "{size}-byte chunk {chunkId@hex} is larger than the slice size of {sliceSize} bytes",
                               chunk->uncompressedSize, chunk->id, sliceSize);
        }
    }
    return kSuccess;
}

// The lock of the install that the database describes. A database in memory belongs to its caller alone.
Maybe<std::optional<InstallLock>> HoldDatabase(const std::string& databasePath) {
    // A success with an empty optional means that no lock was needed, while a lock that could not
    // be taken is a failure. Callers must keep the result in a local for as long as they use the
    // database.
    if (databasePath.empty()) return std::optional<InstallLock>();
    TARN_ASSIGN(InstallLock lock, InstallLock::Take(GetDatabaseLockPath(databasePath)));
    return std::optional<InstallLock>(std::move(lock));
}

// One run. Its members and the locals of RunUpdate are declared so that each worker stops before what it uses is gone.
class Updater {
public:
    // The downloader keeps a pointer to resolver_, and the callbacks made later keep pointers to
    // tracker_ or to this object. A copied or moved Updater would still have them point at the old
    // one, so it has to stay where it was built.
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
        // Comes first because it needs nothing but the URL: a bad one fails before the lock is
        // taken or the database opened.
        TARN_ASSIGN(const uint64_t releaseId, ParseReleaseId(target_.manifestUrl));
        // The lock holds the install for the whole run, from before the database opens, which may delete and recreate
        // it, to after it has closed: a second run on the same install fails here, having changed nothing.
        TARN_ASSIGN(const std::optional<InstallLock> lock, HoldDatabase(target_.databasePath),
                    "Error loading patch database");
        TARN_ASSIGN(const std::unique_ptr<PatchDatabase> database,
                    OpenPatchDatabase(options_.database, target_.databasePath, /*recover=*/true, fileSystem_, logger_,
                                      options_.updaterRetryPolicy, token_),
                    "Error loading patch database");
        TARN_ASSIGN(const std::unique_ptr<ReleaseManifest> manifest, LoadManifest(releaseId),
                    "Error loading release manifest");
        // Refused any later, a type that is too new would set off a full repair, which deletes all it cannot chunk.
        TARN_TRY(GetChunkHashType(manifest.get()));
        // The limit is the one from the options that the install updater gets for its planner. If
        // the two differed, a chunk could pass here and be refused only by the planner, after a
        // repair had already run.
        TARN_TRY(CheckChunksFitSlices(*manifest, options_.installUpdater.planner.sliceSize),
                 "Error loading release manifest");

        // Declared after the database and the manifest, and so gone before them. It queues its
        // range requests on downloader_, a member that outlives it.
        ChunkDownloader chunkDownloader(options_.chunkDownloader, events_,
                                        std::bind_front(&Downloader::QueueRangeRequest, &downloader_),
                                        GetBundleBaseUrl(target_), options_.seedSource.decompressionThreads);

        // The repair has to come before seeding or updating, because the planner goes by what the
        // database records and never looks at the disk.
        if (target_.repairFirst) TARN_TRY(RunRepair(*database, *manifest), "Error performing repair");
        if (target_.repairOnly) return kSuccess;
        // A seed path selects seeding in place of the update, so one run never does both.
        return !target_.seedPath.empty() ? RunSeeding(*database, *manifest, chunkDownloader)
                                         : RunInstallUpdate(*database, *manifest, chunkDownloader);
    }

private:
    // The loader gets the URL, the local path and a function to download with. That function is
    // bound to this object, which the loader, a local, cannot outlive.
    Maybe<std::unique_ptr<ReleaseManifest>> LoadManifest(uint64_t releaseId) {
        const ReleaseManifestLoader loader(options_.manifest, events_, fileSystem_,
                                           std::bind_front(&Updater::UpdaterDownloadFile, this));
        return loader.LoadReleaseManifest(releaseId, target_.manifestUrl, target_.manifestPath, token_);
    }

    WaitableResult<std::string> UpdaterDownloadFile(const std::string& url) {
        // The tracker is told before the download is queued, since events of the transfer could
        // otherwise reach it while it still follows something else.
        tracker_.StartFileProgress(url);
        if (!target_.lengthFirstDownload) return downloader_.QueueFileDownload(url, token_);
        // Only the manifest can take this route. Chunks are fetched by range requests through the
        // chunk downloader, whatever this flag says.
        return UpdaterDownloadByLength(downloader_, url, options_.downloader.connectionCount, token_);
    }

    // Verifies the install first and hands the findings to the rebuilder, which brings the
    // database in line with them. Only the install tags matter here; the update tags play no part.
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

        // Started only after the check, so a check that fails starts no pool. The rebuilder works
        // with it by reference, so it must be declared first.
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
        // The clock starts after the check, so the logged time is that of the rebuild alone. A
        // failed rebuild returns before the log line.
        const SteadyTime start = SteadyNow();
        TARN_TRY(rebuilder.RebuildPatchDatabase(request, token_));
        LogWithFields(events_, "Repair completed in {duration:.1f} secs", SecondsSince(start));
        return kSuccess;
    }

    Maybe<void> RunSeeding(PatchDatabase& database, const ReleaseManifest& manifest, ChunkDownloader& chunkDownloader) {
        // Seeding takes its chunks straight from the chunk downloader; the target's seed sources
        // are consulted for an update only.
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
        // A database in memory has no path to derive the cache's place from, so the cache path
        // stays empty along with it.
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
            .verifyProgress = OnRebuildTotals(),
            .diagnoseFailure = target_.diagnoseFailure};
        const SteadyTime start = SteadyNow();
        TARN_TRY(updater.FullRepair(request, token_));
        LogWithFields(events_, "Update completed in {duration:.1f} secs", SecondsSince(start));
        return kSuccess;
    }

    // Each seed source owns the one it falls back on, so its threads have ended before that one is destroyed.
    ChunkSource ChainSeedSources(ChunkDownloader& chunkDownloader) const {
        // Starts with the network and wraps each seed source around what is there so far, so the
        // last path ends up outermost. With the paths A and B, a request goes to B, which falls
        // back on A, which falls back on the download. Without paths, the download alone is left.
        // The chunk downloader is bound by pointer and must outlive the result.
        ChunkSource source = std::bind_front(&ChunkDownloader::DownloadChunks, &chunkDownloader);
        for (const std::string& path : target_.seedSourcePaths) {
            source = std::bind_front(
                &SeedDownloader::SeedChunks,
                std::make_shared<SeedDownloader>(options_.seedSource, events_, fileSystem_, path, source, token_));
        }
        return source;
    }

    // The braces build the pool directly in the caller's variable, so it need not be copied or
    // moved.
    RechunkerPool StartRechunker() const {
        return {options_.rechunker, MakeContextLogger(events_, "Rechunk: "), target_.installPath, fileSystem_};
    }

    PatchTotalsCallback OnPatchTotals() {
        return std::bind_front(&PatchProgressTracker::StartUpdateProgress, &tracker_);
    }

    // Goes to the repair and to the update, while seeding has no use for it. Like the one above,
    // it holds a bare pointer to tracker_ and must not be called once this object is gone.
    RebuildTotalsCallback OnRebuildTotals() {
        return std::bind_front(&PatchProgressTracker::StartRebuildProgress, &tracker_);
    }

    // The references and the token are borrowed from the caller and must last for the whole run.
    const ChunkingPatcherOptions& options_;
    const PatchLogger& logger_;
    PatchFileSystem& fileSystem_;
    const UpdateTarget& target_;
    const CancellationToken* const token_;
    // From here on, the order of declaration matters: the events go through the tracker, the
    // resolver logs to the events, and the downloader asks the resolver for addresses. Destruction
    // runs the other way, so the downloader goes first.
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
    // The temporary lives until the end of this statement, so its downloader, resolver and tracker
    // are gone by the time the caller gets the result.
    return Updater(options, logger, fileSystem, std::move(transportFactory), target, token).RunUpdate();
}

// Turns the few settings of a host into the full options. What isn't set here keeps its default.
Maybe<void> RunUpdate(const UpdateSettings& settings, const PatchLogger& logger, PatchFileSystem& fileSystem,
                      const UpdateTarget& target, const CancellationToken* token) {
    ChunkingPatcherOptions options;
    options.manifest.publicKey = settings.manifestKey;
    options.manifest.skipBodyVerification = true;  // the signature vouches for it

    options.downloader.requestHeaders = settings.requestHeaders;
    options.downloader.maxReceiveBytesPerSecond = settings.maxReceiveBytesPerSecond;
    options.downloader.httpClientOptions.useBuiltinCaCertificates = settings.useBuiltinCaCertificates;
    options.downloader.httpFallbackHosts = settings.httpFallbackHosts;

    options.resolver.fallbackNameServers = settings.fallbackNameServers;
    options.resolver.fallbackDohUrls = settings.fallbackDohUrls;
    // Must stay below the line that sets the certificate choice: this is a copy, and taken earlier
    // it would leave the resolver's client with the default.
    options.resolver.httpClientOptions = options.downloader.httpClientOptions;
    return RunUpdateWithOptions(options, logger, fileSystem, {}, target, token);
}

// There are three outcomes: a failure when the install is damaged or cannot be checked, an empty
// backlog when nothing is left to do or no release was given, and otherwise a backlog that
// describes the work an update would have.
Maybe<UpdateBacklog> VerifyInstall(const UpdateTarget& target, const ReleaseManifest* release, bool sharesFolder,
                                   PatchFileSystem& fileSystem, const PatchLogger& logger) {
    LogWithFields(logger, "Loading patch database {filename}", target.databasePath);
    // The open may create the database, so it waits for no run that holds the install: one that is about to replace
    // a database would find this one's in its place.
    TARN_ASSIGN(const std::optional<InstallLock> lock, HoldDatabase(target.databasePath),
                "Error opening patch database");
    // As for an update, so that the check neither writes through another name nor passes what an update refuses.
    TARN_TRY(PreparePatchDatabaseNames(fileSystem, target.databasePath), "Error opening patch database");
    TARN_ASSIGN(const auto database, OpenPatchDatabaseReadWrite({}, target.databasePath, /*checkUncleanClose=*/true),
                "Error opening patch database");

    LogWithFields(logger, "Performing install verification");
    TARN_TRY(VerifyFiles(target, *database, release, sharesFolder, fileSystem, logger));
    // Without a release there is nothing to be behind, so an intact install is all that is asked
    // for.
    if (!release) return UpdateBacklog();

    LogWithFields(logger, "Checking whether install is up to date");
    // Plans with the default options and not those of a run: slices of at most 64 MiB, and a
    // highest stage of 255, which no file can exceed, so none is left out for its stage.
    TARN_ASSIGN(const auto plan, CreateUpdatePlan({}, *database, *release, target.installTags, target.updateTags),
                "Error creating plan to check whether install is up to date");
    if (!plan) return UpdateBacklog();
    // What no update can mend, the check says in place of the work that it would do.
    for (const FilePlan& file : plan->filePlans) {
        // The plan goes by the database alone, and VerifyFiles looked only at files that have a
        // row there. A folder in the place of a file that the release adds therefore comes to
        // light only here.
        TARN_TRY(CheckFolderAtFile(fileSystem, target.installPath, release->GetFilePath(*file.file), nullptr),
                 "Error checking whether install is up to date");
    }
    return UpdateBacklog{DescribeBacklog(*plan)};
}

// The sum is the new files at full size plus the chunks to keep aside, less the recorded sizes of
// the files that go or are written anew. The manifest must already be on disk at the target's
// path, as nothing is downloaded.
Maybe<uint64_t> EstimateRequiredDiskBytes(const UpdateTarget& target) {
    TARN_ASSIGN(const auto database, OpenPatchDatabaseReadOnly({}, target.databasePath, /*checkUncleanClose=*/false),
                "Error opening patch database");
    // Within the manifest's bound, past which the file is damaged.
    const ManifestParseOptions limits;
    TARN_ASSIGN(const std::string bytes,
                PatchDiskFileSystem().ReadWholeFile(target.manifestPath, limits.maxUncompressedSize),
                "Error reading release manifest");
    TARN_ASSIGN(const auto manifest, LoadReleaseManifestFromMemory(limits, bytes), "Error loading release manifest");
    TARN_ASSIGN(const auto plan, CreateUpdatePlan({}, *database, *manifest, target.installTags, target.updateTags),
                "Error creating update plan");
    if (!plan) return 0;

    // Counted uncompressed and in full, as if all cached chunks were on disk at the same time.
    uint64_t needed = SumChunkSizes(*manifest, plan->cachedChunks, &ManifestChunk::uncompressedSize);
    // Only a seed adds the downloads as an item of their own, at their compressed size. For an
    // update they are covered by the full sizes of the files below.
    if (!target.seedPath.empty()) {
        needed += SumChunkSizes(*manifest, plan->chunksToDownload, &ManifestChunk::compressedSize);
    }
    uint64_t freed = 0;
    for (const uint64_t pathId : plan->filesToDelete) freed += RecordedSize(*database, pathId);
    for (const FilePlan& file : plan->filePlans) {
        // A file counts whole even if only one slice of it changes, and its recorded size is freed
        // in return. One that grows from 80 to 100 bytes thus adds 20, and a new one its full
        // size.
        needed += file.file->size();
        freed += RecordedSize(*database, file.pathId);
    }
    // The numbers are unsigned, so a plain difference would wrap to a huge value when more is
    // freed than needed. With 300 needed and 500 freed this is 300 - 300 = 0, and with 500 needed
    // and 300 freed it is 200.
    return needed - std::min(needed, freed);
}

}  // namespace Tarn
