#include "plugin/operation/RunUpdater.h"

#include <memory>

#include "core/text/Strings.h"
#include "plugin/install/ClientFileSystems.h"

namespace Tarn::Client::QelPatch {
namespace {

ChunkingPatcherOptions MakeOptions(const OperationTarget& target, const Deployment& deployment, EVP_PKEY* key) {
    ChunkingPatcherOptions options;
    options.manifest.publicKey = key;
    options.manifest.skipBodyVerification = true;  // the signature vouches for it

    options.downloader.requestHeaders = target.headers;
    options.downloader.maxReceiveBytesPerSecond = target.maxDownloadRate;
    options.downloader.httpClientOptions.useBuiltinCaCertificates = true;
    if (!deployment.cdnHost.empty()) options.downloader.httpFallbackHosts = {deployment.cdnHost};

    options.resolver = MakeResolverOptions(deployment);
    options.resolver.httpClientOptions = options.downloader.httpClientOptions;
    return options;
}

std::string BundleUrl(const std::string& manifestUrl, const Deployment& deployment) {
    std::string url = JoinPath(GetParentPath(GetParentPath(manifestUrl)), "bundles");
    return deployment.cdnHost.empty() ? url : ReplaceAll(url, deployment.secureCdnHost, deployment.cdnHost);
}

}  // namespace

UpdateTarget MakeUpdateTarget(const OperationTarget& target, const Deployment& deployment) {
    const InstallDirectories& directories = target.directories;
    return {.manifestUrl = target.manifestUrl,
            .bundleUrl = BundleUrl(target.manifestUrl, deployment),
            .installPath = directories.Root(target.component),
            .databasePath = directories.DatabasePath(target.component),
            .manifestPath = directories.ManifestPath(target.component),
            .installTags = target.locales,
            .updateTags = {target.locale},
            .preservedPaths = InstallLayoutOf(target.component),
            .onlyKnownPaths = true,
            .seedPath = target.component == Component::Client ? directories.SeedDirectory() : "",
            .repairFirst = target.repair};
}

Maybe<void> RunUpdater(const OperationTarget& target, const Deployment& deployment, const PatchLogger& logger,
                       ProgressCallback onProgress, const CancellationToken* token) {
    TARN_ASSIGN(const EvpPkeyPtr key, LoadManifestKey(deployment));
    TARN_TRY(CheckInstallRoot(target.directories.Root(target.component), target.directories.working));

    UpdateTarget updateTarget = MakeUpdateTarget(target, deployment);
    updateTarget.progress = std::move(onProgress);
    const std::unique_ptr<PatchDiskFileSystem> fileSystem = target.component == Component::Client
                                                                ? std::make_unique<ClientUpdateFileSystem>(logger)
                                                                : std::make_unique<PatchDiskFileSystem>();
    return RunUpdateWithOptions(MakeOptions(target, deployment, key.get()), logger, *fileSystem,
                                std::bind_front(PatchDownloader::CreateClient, fileSystem.get()), updateTarget, token);
}

}  // namespace Tarn::Client::QelPatch
