/*
 * Names the files of the CDN folder and judges whether an install can fetch from a base URL. The
 * path methods only join names below directory_; ManifestUrl and ManifestPath describe the same
 * file, tied by its name under the releases directory. CheckBaseUrl sorts a URL by its scheme and
 * wraps the reason for a refusal in one message. Write puts a file in place in two steps, first
 * under its unfinished name and then by a rename.
 */
#include "tools/publish/CdnFolder.h"

#include <filesystem>

#include "core/NativePath.h"
#include "core/Strings.h"
#include "core/Unicode.h"
#include "data/Bundle.h"
#include "data/Path.h"
#include "download/downloader/Url.h"

namespace Tarn::Publish {
namespace {

constexpr std::string_view kReleasesDirectory = "releases";

// A file URL or a folder, as an install reads it.
Maybe<void> CheckLocalUrl(std::string_view url) {
    // Text without "file:" counts as a plain folder, where a space is allowed: "/srv/my cdn" gets
    // past the next check, while a file URL has to write that space as %20.
    const bool isFolder = !StartsWithNoCase(url, "file:");
    if (!isFolder && HoldsSpaceOrControl(url)) {
        return Failure("it holds a space or a control character, which a URL gives as %20 and the like");
    }
    if (isFolder) {
        if (Maybe<void> absolute = CheckAbsolutePath(url); !absolute) {
            return MakeFailure(
                "it has no scheme, and a folder without one would be read from wherever an install runs: {}",
                EscapeUnprintable(absolute.GetFailure().Message()));
        }
    }
    TARN_TRY(LocalUrlPath(url));
    return kSuccess;
}

// Schemes are compared in exact case, so "HTTP" falls through to the lower-case hint near the end.
// Text without "://", such as "/srv/cdn" or "file:/srv/cdn", goes to the local check.
Maybe<void> CheckUrl(std::string_view url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return CheckLocalUrl(url);
    const std::string_view scheme = url.substr(0, schemeEnd);
    const std::string_view rest = url.substr(schemeEnd + 3);
    if (scheme == "http" || scheme == "https") {
        // The release's file names follow the base, and would land in its query or fragment.
        if (rest.find_first_of("?#") != std::string_view::npos) {
            return Failure(
                "it has a query or a fragment (\"?\" or \"#\"), after which the names of the release's files would "
                "follow");
        }
        return CheckServerUrl(url);
    }
    if (scheme == "file") {
        if (rest.empty()) return Failure("it names no folder");
        return CheckLocalUrl(url);
    }
    const std::string lower = ToLowerCopy(scheme);
    if (lower == "http" || lower == "https" || lower == "file") {
        return Failure("its scheme is to be written in lower case");
    }
    return MakeFailure("an install fetches from no \"{scheme}://\" URL", scheme);
}

}  // namespace

std::string CdnFolder::BundlePath(uint64_t bundleId) const {
    return JoinPath(directory_, "bundles", BundleFileName(bundleId));
}

// Uses just the last part of the URL, so a manifest that was announced under another base URL is
// still found in this folder.
std::string CdnFolder::ManifestPath(std::string_view url) const {
    return JoinPath(directory_, kReleasesDirectory, GetFileName(url));
}

std::string CdnFolder::ManifestUrl(std::string_view baseUrl, uint64_t releaseId) {
    // One trailing slash goes, so "HOST/cdn/" and "HOST/cdn" both lead to
    // "HOST/cdn/releases/ID.manifest".
    if (baseUrl.ends_with('/')) baseUrl.remove_suffix(1);
    return CheckedFormat("%1/%2/%3.manifest", baseUrl, kReleasesDirectory, FormatId(releaseId));
}

Maybe<void> CdnFolder::CheckBaseUrl(std::string_view baseUrl) {
    Maybe<void> checked = CheckUrl(baseUrl);
    if (checked) return kSuccess;
    return MakeFailure(FailureCode::InvalidArgument,
                       "Invalid --url {url}: {reason}. An install fetches from http://HOST/PATH, https://HOST/PATH, "
                       "file:///FOLDER or an absolute folder",
                       EscapeUnprintable(baseUrl), checked.GetFailure().Message());
}

std::string CdnFolder::RecordName(const std::string& patchline) { return patchline + ".json"; }

std::string CdnFolder::RecordPath(const std::string& patchline) const {
    return JoinPath(directory_, RecordName(patchline));
}

std::string CdnFolder::UnfinishedPath(const std::string& path) { return path + ".tmp"; }

std::string CdnFolder::LockPath() const { return JoinPath(directory_, "publish.lock"); }

Maybe<void> CdnFolder::Write(const std::string& path, std::string_view contents) const {
    const std::string unfinished = UnfinishedPath(path);
    TARN_TRY(fileSystem_.WriteWholeFile(unfinished, contents), "Error writing {path}", unfinished);
    std::error_code error;
    // Both names lie in the same folder, so the rename replaces the old file without copying
    // contents. If it fails, the unfinished file stays behind.
    std::filesystem::rename(NativePath(unfinished), NativePath(path), error);
    if (error) return MakeFailure("Error replacing {path}: {error}", path, error.message());
    return kSuccess;
}

}  // namespace Tarn::Publish
