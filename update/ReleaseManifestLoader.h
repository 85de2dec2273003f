#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/PatchLogger.h"
#include "core/Retry.h"
#include "core/WaitableResult.h"
#include "data/PatchFileSystem.h"
#include "data/ReleaseManifest.h"

namespace Tarn {

struct ManifestLoaderOptions {
    EVP_PKEY* publicKey = nullptr;         // not owned; without one, no signature is examined
    uint64_t maxManifestSize = 64 * kMiB;  // of the file and of its decompressed body; 0 for no bound
    bool skipBodyVerification = false;
    RetryPolicy retryPolicy;  // for storing the downloaded file
};

// Obtains the manifest of a release, from the install's copy when that is the right one and otherwise from the CDN.
class ReleaseManifestLoader {
public:
    using DownloadFunction = std::function<WaitableResult<std::string>(const std::string& url)>;

    ReleaseManifestLoader(const ManifestLoaderOptions& options, PatchLogger logger, PatchFileSystem& fileSystem,
                          DownloadFunction download);

    // Blocks. A downloaded manifest replaces the copy at the path, unless that is empty. A bad copy is only logged;
    // failing to store the new one fails the load, and so does a download of another release (DownloadedCorruptData).
    Maybe<std::unique_ptr<ReleaseManifest>> LoadReleaseManifest(uint64_t releaseId, const std::string& url,
                                                                const std::string& path,
                                                                const CancellationToken* token) const;

private:
    // Null when there is no usable copy.
    std::unique_ptr<ReleaseManifest> LoadStoredManifest(uint64_t releaseId, const std::string& path) const;
    Maybe<std::unique_ptr<ReleaseManifest>> DownloadReleaseManifest(uint64_t releaseId, const std::string& url,
                                                                    const std::string& path,
                                                                    const CancellationToken* token) const;
    Maybe<void> StoreManifest(const std::string& path, std::string_view bytes, const CancellationToken* token) const;

    const ManifestParseOptions parseOptions_;
    const RetryPolicy retryPolicy_;
    const PatchLogger logger_;
    PatchFileSystem& fileSystem_;
    const DownloadFunction download_;
};

}  // namespace Tarn
