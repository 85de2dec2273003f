#include "tools/publish/CdnFolder.h"

#include <filesystem>

#include "core/NativePath.h"
#include "data/Bundle.h"
#include "data/Path.h"

namespace Tarn::Publish {
namespace {

constexpr std::string_view kReleasesDirectory = "releases";

}  // namespace

std::string CdnFolder::BundlePath(uint64_t bundleId) const {
    return JoinPath(directory_, "bundles", BundleFileName(bundleId));
}

std::string CdnFolder::ManifestPath(std::string_view url) const {
    return JoinPath(directory_, kReleasesDirectory, GetFileName(url));
}

std::string CdnFolder::ManifestUrl(std::string_view baseUrl, uint64_t releaseId) {
    if (baseUrl.ends_with('/')) baseUrl.remove_suffix(1);
    return CheckedFormat("%1/%2/%3.manifest", baseUrl, kReleasesDirectory, FormatId(releaseId));
}

std::string CdnFolder::RecordPath(const std::string& patchline) const {
    return JoinPath(directory_, patchline + ".json");
}

Maybe<void> CdnFolder::Write(const std::string& path, std::string_view contents) const {
    const std::string unfinished = path + ".tmp";
    TARN_TRY(fileSystem_.WriteWholeFile(unfinished, contents), "Error writing {path}", unfinished);
    std::error_code error;
    std::filesystem::rename(NativePath(unfinished), NativePath(path), error);
    if (error) return MakeFailure("Error replacing {path}: {error}", path, error.message());
    return kSuccess;
}

}  // namespace Tarn::Publish
