#include "update/ReleaseManifestLoader.h"

#include "data/Path.h"
#include "data/ScopedFile.h"

namespace Tarn {

ReleaseManifestLoader::ReleaseManifestLoader(const ManifestLoaderOptions& options, PatchLogger logger,
                                             PatchFileSystem& fileSystem, DownloadFunction download)
    : parseOptions_{.publicKey = options.publicKey,
                    .maxUncompressedSize = options.maxManifestSize,
                    .skipBodyVerification = options.skipBodyVerification},
      retryPolicy_(options.retryPolicy),
      logger_(std::move(logger)),
      fileSystem_(fileSystem),
      download_(std::move(download)) {}

Maybe<std::unique_ptr<ReleaseManifest>> ReleaseManifestLoader::LoadReleaseManifest(
    uint64_t releaseId, const std::string& url, const std::string& path, const CancellationToken* token) const {
    if (std::unique_ptr<ReleaseManifest> stored = LoadStoredManifest(releaseId, path)) return stored;
    return DownloadReleaseManifest(releaseId, url, path, token);
}

std::unique_ptr<ReleaseManifest> ReleaseManifestLoader::LoadStoredManifest(uint64_t releaseId,
                                                                           const std::string& path) const {
    if (path.empty() || !fileSystem_.PathExists(path).ValueOr(false)) return nullptr;

    LogWithFields(logger_, "Loading manifest {filename} for release ID {releaseId@hex}", path, releaseId);
    Maybe<std::unique_ptr<ReleaseManifest>> stored = LoadReleaseManifestFile(fileSystem_, parseOptions_, path);
    if (!stored) {
        LogFailureWarning(logger_, AddFailureContext(stored.GetFailure(), "Couldn't load release manifest"));
        return nullptr;
    }
    if ((*stored)->GetId() != releaseId) {
        LogWithFields(logger_,
                      "Manifest on disk for release {existing@hex} doesn't match the target release of {id@hex}",
                      (*stored)->GetId(), releaseId);
        return nullptr;
    }
    return *std::move(stored);
}

Maybe<std::unique_ptr<ReleaseManifest>> ReleaseManifestLoader::DownloadReleaseManifest(
    uint64_t releaseId, const std::string& url, const std::string& path, const CancellationToken* token) const {
    if (path.empty()) {
        LogWithFields(logger_, "Downloading manifest for release ID {releaseId@hex}", releaseId);
    } else {
        LogWithFields(logger_, "Downloading manifest for release ID {releaseId@hex} to {filename}", releaseId, path);
    }
    TARN_ASSIGN(const std::string bytes, download_(url).Wait(token));
    TARN_ASSIGN(std::unique_ptr<ReleaseManifest> manifest, LoadReleaseManifestFromMemory(parseOptions_, bytes),
                "Error reading manifest");
    if (manifest->GetId() != releaseId) {
        return MakeFailure(FailureCode::DownloadedCorruptData,
                           "Downloaded release manifest has an unexpected ID of {id@hex}", manifest->GetId());
    }
    if (!path.empty()) TARN_TRY(StoreManifest(path, bytes, token));
    return manifest;
}

Maybe<void> ReleaseManifestLoader::StoreManifest(const std::string& path, std::string_view bytes,
                                                 const CancellationToken* token) const {
    const auto retry = [&](auto operation) { return RetryWithBackoff(retryPolicy_, token, operation); };
    if (const std::string directory = GetParentPath(path); !directory.empty()) {
        TARN_TRY(retry([&] { return fileSystem_.CreateDirectories(directory); }), "Error creating manifest directory");
    }
    TARN_TRY(retry([&] { return fileSystem_.DeletePath(path); }), "Error deleting manifest file");
    TARN_ASSIGN(const ScopedFile file, retry([&] { return ScopedFile::OpenForWrite(fileSystem_, path); }),
                "Error creating manifest file");
    TARN_TRY(file.WriteAt(0, bytes), "Error writing manifest to disk");
    // A file system may let a failed delete pass, and the old file may be the longer one.
    TARN_TRY(file.SetSize(bytes.size()), "Error writing manifest to disk");
    return kSuccess;
}

}  // namespace Tarn
