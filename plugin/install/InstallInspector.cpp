/*
 * Judges one component by handing its manifest, database and paths to the update engine.
 * VerifyInstall loads the manifest first, but goes on without one, so that the engine still
 * examines the install. It then sorts the answer into damage, an install that is merely out of
 * date, or nothing wrong. Target supplies the same description of the component to the
 * verification and to the disk estimate.
 */
#include "plugin/install/InstallInspector.h"

#include "data/ReleaseManifest.h"
#include "plugin/install/ClientFileSystems.h"

namespace Tarn::Client::QelPatch {
namespace {

Maybe<std::unique_ptr<ReleaseManifest>> VerifyManifestOnDisk(const std::string& path, const Deployment& deployment) {
    PatchDiskFileSystem fileSystem;
    // An existence check that itself fails counts as a missing file.
    if (!fileSystem.PathExists(path).ValueOr(false)) return Failure("Manifest file not found on disk");
    // Read within the manifest's bound, past which the file is damaged; the update then fetches the manifest again.
    const ManifestParseOptions limits;
    TARN_ASSIGN(const std::string bytes, fileSystem.ReadWholeFile(path, limits.maxUncompressedSize),
                "Error reading manifest file");
    TARN_ASSIGN(const EvpPkeyPtr key, LoadManifestKey(deployment));
    return LoadReleaseManifestFromMemory({.publicKey = key.get(), .skipBodyVerification = true}, bytes);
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
    // After a failed load this is null and the release id 0. The failure has been logged above,
    // and the engine is told of the missing manifest by the null pointer.
    const std::unique_ptr<ReleaseManifest> manifest = std::move(loaded).ValueOr();
    const uint64_t releaseId = manifest ? manifest->GetId() : 0;

    // The lambda turns a refused root into a failed backlog, where TARN_TRY would otherwise leave
    // the whole method. It also ends the file system's life, so the renamed client files are
    // deleted before the result is looked at.
    const Maybe<UpdateBacklog> backlog = [&]() -> Maybe<UpdateBacklog> {
        TARN_TRY(CheckComponentRoot(directories_, component_));
        // The client shares its folder with whatever the user keeps there.
        const bool isClient = component_ == Component::Client;
        const std::unique_ptr<PatchDiskFileSystem> fileSystem =
            isClient ? std::make_unique<SelfUpdateFileSystem>(logger_) : std::make_unique<PatchDiskFileSystem>();
        return Tarn::VerifyInstall(Target(), manifest.get(), /*sharesFolder=*/isClient, *fileSystem, logger_);
    }();
    // A failure leaves notUpToDate false and so counts as damage. For a manifest with id 7 and a
    // backlog that has a description, the next line returns {7, description, true}, for which
    // FoundDamage() is false.
    if (!backlog) return {releaseId, backlog.GetFailure()};
    if (backlog->description.IsSet()) return {releaseId, backlog->description, /*notUpToDate=*/true};
    if (manifest) LogWithFields(logger_, "Install is up to date");
    return {releaseId};
}

Maybe<uint64_t> InstallInspector::EstimateRequiredDiskBytes() const {
    return Tarn::EstimateRequiredDiskBytes(Target());
}

// Both components keep their database and manifest in the client's root, whichever root is being
// patched. Only the client has preserved paths and a seed folder; for the game both are empty.
UpdateTarget InstallInspector::Target() const {
    return {.installPath = directories_.Root(component_),
            .databasePath = directories_.DatabasePath(component_),
            .manifestPath = directories_.ManifestPath(component_),
            .installTags = installLocales_,
            .updateTags = {locale_},
            .preservedPaths = InstallLayoutOf(component_),
            .onlyKnownPaths = true,
            .seedPath = component_ == Component::Client ? directories_.SeedDirectory() : ""};
}

}  // namespace Tarn::Client::QelPatch
