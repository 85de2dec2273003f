#include "plugin/install/InstallInspector.h"

#include <algorithm>

#include "TarnPatching/Data/database/OpenPatchDatabase.h"
#include "TarnPatching/Update/repair/Verifier.h"
#include "plugin/install/ClientFileSystems.h"

namespace Tarn::Client::QelPatch {
namespace {

Maybe<std::unique_ptr<ReleaseManifest>> VerifyManifestOnDisk(const std::string& path, const Deployment& deployment) {
    PatchDiskFileSystem fileSystem;
    if (!fileSystem.PathExists(path).ValueOr(false)) return Failure("Manifest file not found on disk");
    TARN_ASSIGN(const std::string bytes, fileSystem.ReadWholeFile(path), "Error reading manifest file");
    TARN_ASSIGN(const EvpPkeyPtr key, LoadManifestKey(deployment));
    return LoadReleaseManifestFromMemory({.publicKey = key.get(), .skipBodyVerification = true}, bytes);
}

const std::string& ExamplePath(const VerifyResult& result) {
    if (!result.extraFiles.empty()) return result.extraFiles.front();
    if (!result.extraDirectories.empty()) return result.extraDirectories.front();
    return (result.inconsistentFiles.empty() ? result.missingFiles : result.inconsistentFiles).front().path;
}

Failure DescribeDamage(const VerifyResult& result) {
    return MakeFailure(
        "Install failed to verify due to {missingFiles} missing files, {inconsistentFiles} inconsistent files, "
        "{extraFiles} extra files and {extraDirectories} extra directories {path!}",
        result.missingFiles.size(), result.inconsistentFiles.size(), result.extraFiles.size(),
        result.extraDirectories.size(), ExamplePath(result));
}

Failure DescribeBacklog(const UpdatePlan& plan) {
    return MakeFailure(
        "Install is not up to date due to {chunksToDownload} chunks to download, {filesToWrite} files to write, "
        "{filesToRemove} files to remove and {directoriesToRemove} directories to remove",
        plan.chunksToDownload.size(), plan.filePlans.size(), plan.filesToDelete.size(),
        plan.directoriesToDelete.size());
}

uint64_t RecordedSize(PatchDatabase& database, uint64_t pathId) {
    const std::optional<FileRecord> file = database.FindFile(pathId).ValueOr();
    return file ? file->size : 0;
}

template <class ChunkIds>
uint64_t SumChunkSizes(const ReleaseManifest& manifest, const ChunkIds& ids, uint32_t ManifestChunk::*size) {
    uint64_t total = 0;
    for (const uint64_t id : ids) {
        if (const ManifestChunk* chunk = manifest.FindChunk(id)) total += chunk->*size;
    }
    return total;
}

}  // namespace

InstallInspector::InstallInspector(Component component, const InstallDirectories& directories,
                                   const TagNames& installLocales, const std::string& locale, const PatchLogger& logger)
    : component_(component),
      directories_(directories),
      installLocales_(installLocales),
      locale_(locale),
      logger_(logger) {}

Verification InstallInspector::VerifyInstall(const Deployment& deployment) const {
    const std::string manifestPath = directories_.ManifestPath(component_);
    LogWithFields(logger_, "Loading release manifest {filename}", manifestPath);
    auto loaded = VerifyManifestOnDisk(manifestPath, deployment);
    if (!loaded) {
        AddFailureContext(loaded.GetFailure(), "Couldn't load release manifest during install verification");
        LogFailureWarning(logger_, loaded.GetFailure());
    }
    const std::unique_ptr<ReleaseManifest> manifest = std::move(loaded).ValueOr();
    const uint64_t releaseId = manifest ? manifest->GetId() : 0;

    const Maybe<std::unique_ptr<UpdatePlan>> plan = VerifyAndPlan(manifest.get());
    if (!plan) return {releaseId, plan.GetFailure()};
    if (*plan) return {releaseId, DescribeBacklog(**plan), /*notUpToDate=*/true};
    if (manifest) LogWithFields(logger_, "Install is up to date");
    return {releaseId};
}

Maybe<std::unique_ptr<UpdatePlan>> InstallInspector::VerifyAndPlan(const ReleaseManifest* manifest) const {
    TARN_TRY(CheckInstallRoot(directories_.Root(component_), directories_.working));

    const std::string databasePath = directories_.DatabasePath(component_);
    LogWithFields(logger_, "Loading patch database {filename}", databasePath);
    TARN_ASSIGN(const auto database, OpenPatchDatabaseReadWrite({}, databasePath, /*checkUncleanClose=*/true),
                "Error opening patch database");

    LogWithFields(logger_, "Performing install verification");
    TARN_TRY(VerifyFiles(*database, manifest));
    if (!manifest) return std::unique_ptr<UpdatePlan>();

    LogWithFields(logger_, "Checking whether install is up to date");
    TARN_ASSIGN(auto plan, Plan(*database, *manifest), "Error creating plan to check whether install is up to date");
    return plan;
}

Maybe<void> InstallInspector::VerifyFiles(PatchDatabase& database, const ReleaseManifest* manifest) const {
    const bool isClient = component_ == Component::Client;
    const std::unique_ptr<PatchDiskFileSystem> fileSystem =
        isClient ? std::make_unique<SelfUpdateFileSystem>(logger_) : std::make_unique<PatchDiskFileSystem>();
    const Verifier verifier(RetryPolicy(), MakeContextLogger(logger_, "Verification: "), *fileSystem);
    const VerifyInstallRequest request = {.installPath = directories_.Root(component_),
                                          .database = &database,
                                          .manifest = manifest,
                                          .installTags = installLocales_,
                                          .ignoredPaths = InstallLayoutOf(component_),
                                          .onlyKnownPaths = true};
    TARN_ASSIGN(const VerifyResult result, verifier.VerifyInstallAgainstDatabase(request, nullptr),
                "Error verifying install");

    // The client shares its folder with whatever the user keeps there.
    const bool isIntact = result.missingFiles.empty() && result.inconsistentFiles.empty();
    if (isClient ? isIntact : result.IsClean()) return kSuccess;
    return DescribeDamage(result);
}

Maybe<uint64_t> InstallInspector::EstimateRequiredDiskBytes() const {
    TARN_ASSIGN(const auto database,
                OpenPatchDatabaseReadOnly({}, directories_.DatabasePath(component_), /*checkUncleanClose=*/false),
                "Error opening patch database");
    TARN_ASSIGN(const std::string bytes, PatchDiskFileSystem().ReadWholeFile(directories_.ManifestPath(component_)),
                "Error reading release manifest");
    TARN_ASSIGN(const auto manifest, LoadReleaseManifestFromMemory({}, bytes), "Error loading release manifest");
    TARN_ASSIGN(const auto plan, Plan(*database, *manifest), "Error creating update plan");
    if (!plan) return 0;

    uint64_t needed = SumChunkSizes(*manifest, plan->cachedChunks, &ManifestChunk::uncompressedSize);
    if (component_ == Component::Client) {  // its downloads are kept as bundles until they are applied
        needed += SumChunkSizes(*manifest, plan->chunksToDownload, &ManifestChunk::compressedSize);
    }
    uint64_t freed = 0;
    for (const uint64_t pathId : plan->filesToDelete) freed += RecordedSize(*database, pathId);
    for (const FilePlan& file : plan->filePlans) {
        needed += file.file->size();
        freed += RecordedSize(*database, file.pathId);
    }
    return needed - std::min(needed, freed);
}

Maybe<std::unique_ptr<UpdatePlan>> InstallInspector::Plan(PatchDatabase& database,
                                                          const ReleaseManifest& manifest) const {
    return CreateUpdatePlan({}, database, manifest, installLocales_, {locale_});
}

}  // namespace Tarn::Client::QelPatch
