#include "tools/publish/CdnFolder.h"

#include <algorithm>
#include <filesystem>

#include "core/NativePath.h"
#include "core/Strings.h"
#include "core/Unicode.h"
#include "data/Bundle.h"
#include "data/Path.h"

namespace Tarn::Publish {
namespace {

constexpr std::string_view kReleasesDirectory = "releases";

// What a URL of a web server must have beyond its scheme, which has been read.
Maybe<void> CheckServerUrl(std::string_view rest) {
    if (std::ranges::any_of(rest, [](unsigned char c) { return c <= ' ' || c == 0x7F; })) {
        return Failure("it holds a space or a control character, which a URL gives as %20 and the like");
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const size_t end = authority.find(']');
        if (end == std::string_view::npos) return Failure("its host has a \"[\" without a \"]\"");
        host = authority.substr(0, end + 1);
        port = authority.substr(end + 1);
        if (!port.empty() && !port.starts_with(':')) return Failure("its host is followed by more than a port");
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    if (host.empty() || host == "[]") return Failure("it names no host");
    if (!port.empty()) {
        port.remove_prefix(1);
        const bool isDecimal = !port.empty() && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
        if (!isDecimal || ParseUInt64(port, 10, 65535).ValueOr(0) == 0) {
            return MakeFailure("its port \"{port}\" is no number from 1 to 65535", port);
        }
    }
    return kSuccess;
}

Maybe<void> CheckUrl(std::string_view url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        if (IsAbsolutePath(url)) return kSuccess;
        return Failure("it has no scheme, and a folder without one would be read from wherever an install runs");
    }
    const std::string_view scheme = url.substr(0, schemeEnd);
    const std::string_view rest = url.substr(schemeEnd + 3);
    if (scheme == "http" || scheme == "https") return CheckServerUrl(rest);
    if (scheme == "file") {
        if (rest.empty()) return Failure("it names no folder");
        return kSuccess;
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

std::string CdnFolder::ManifestPath(std::string_view url) const {
    return JoinPath(directory_, kReleasesDirectory, GetFileName(url));
}

std::string CdnFolder::ManifestUrl(std::string_view baseUrl, uint64_t releaseId) {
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

std::string CdnFolder::RecordPath(const std::string& patchline) const {
    return JoinPath(directory_, patchline + ".json");
}

std::string CdnFolder::LockPath() const { return JoinPath(directory_, "publish.lock"); }

Maybe<void> CdnFolder::Write(const std::string& path, std::string_view contents) const {
    const std::string unfinished = path + ".tmp";
    TARN_TRY(fileSystem_.WriteWholeFile(unfinished, contents), "Error writing {path}", unfinished);
    std::error_code error;
    std::filesystem::rename(NativePath(unfinished), NativePath(path), error);
    if (error) return MakeFailure("Error replacing {path}: {error}", path, error.message());
    return kSuccess;
}

}  // namespace Tarn::Publish
