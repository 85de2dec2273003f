#include "plugin/operation/RunUpdater.h"

#include <memory>

#include "core/Strings.h"
#include "download/downloader/Url.h"
#include "plugin/SystemProbes.h"
#include "plugin/install/ClientFileSystems.h"

namespace Tarn::Client::QelPatch {
namespace {

UpdateSettings MakeSettings(const OperationTarget& target, const Deployment& deployment, EVP_PKEY* key) {
    UpdateSettings settings{.manifestKey = key,
                            .requestHeaders = target.headers,
                            .maxReceiveBytesPerSecond = target.maxDownloadRate,
                            .useBuiltinCaCertificates = true,
                            .fallbackNameServers = deployment.fallbackNameServers,
                            .fallbackDohUrls = deployment.fallbackDohUrls};
    if (!deployment.cdnHost.empty()) settings.httpFallbackHosts = {deployment.cdnHost};
    return settings;
}

std::string BundleUrl(const std::string& manifestUrl, const Deployment& deployment) {
    std::string url = JoinPath(GetParentPath(GetParentPath(WithoutQueryOrFragment(manifestUrl))), "bundles");
    return deployment.cdnHost.empty() ? url : ReplaceAll(url, deployment.secureCdnHost, deployment.cdnHost);
}

// Fails for a URL that the downloader can never read, such as a file URL that names another host or a server URL
// with a user part, and, for a record from a server, for one that it reads from disk or from a share. No retry would
// mend either.
Maybe<void> CheckReadableUrl(const std::string& url, bool fromServer) {
    if (IsServerUrl(url)) return CheckReachableUrl(url);
    if (fromServer) {
        return MakeFailure(FailureCode::InvalidArgument,
                           "A release record from a server may name only http:// and https:// URLs, not {url}", url);
    }
    if (!IsLocalUrl(url)) return MakeFailure(FailureCode::InvalidArgument, "Unsupported URL scheme in {url}", url);
    TARN_TRY(LocalUrlPath(url));
    return kSuccess;
}

}  // namespace

Maybe<void> CheckReachableUrl(const std::string& url) {
    Maybe<void> checked = CheckServerUrl(url);
    if (checked) return kSuccess;
    return MakeFailure(FailureCode::InvalidArgument, "No request can reach {url}: {reason}", url,
                       checked.GetFailure().Message());
}

Maybe<void> CheckManifestUrl(const std::string& url, bool fromServer, const Deployment& deployment) {
    TARN_TRY(CheckReadableUrl(url, fromServer));
    TARN_ASSIGN(const uint64_t releaseId, ParseReleaseId(url));
    if (releaseId == 0) {
        return MakeFailure(FailureCode::InvalidArgument, "URL {url} names release 0, which stands for none", url);
    }
    const std::string bundleUrl = BundleUrl(url, deployment);
    TARN_TRY(CheckReadableUrl(bundleUrl, fromServer), "Error in the bundle URL {bundleUrl} of {url}", bundleUrl, url);
    return kSuccess;
}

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
    TARN_TRY(CheckComponentRoot(target.directories, target.component));

    UpdateTarget updateTarget = MakeUpdateTarget(target, deployment);
    updateTarget.progress = std::move(onProgress);
    updateTarget.diagnoseFailure = [logger](const Failure& failure) { return DiagnoseFailure(failure, logger); };
    const std::unique_ptr<PatchDiskFileSystem> fileSystem = target.component == Component::Client
                                                                ? std::make_unique<ClientUpdateFileSystem>(logger)
                                                                : std::make_unique<PatchDiskFileSystem>();
    return RunUpdate(MakeSettings(target, deployment, key.get()), logger, *fileSystem, updateTarget, token);
}

}  // namespace Tarn::Client::QelPatch
