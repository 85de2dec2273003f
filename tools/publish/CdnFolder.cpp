#include "tools/publish/CdnFolder.h"

#include <algorithm>
#include <cctype>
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

bool HoldsSpaceOrControl(std::string_view text) {
    return std::ranges::any_of(text, [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

bool IsHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// What a URL of a web server must have beyond its scheme. An install connects to the host and port that
// ParseUrlHostPort reads, which must be those that the URL gives, and appends the release's file names to its path, so
// no query or fragment may follow that.
Maybe<void> CheckServerUrl(std::string_view url, std::string_view rest) {
    if (HoldsSpaceOrControl(rest)) {
        return Failure("it holds a space or a control character, which a URL gives as %20 and the like");
    }
    if (rest.find_first_of("?#") != std::string_view::npos) {
        return Failure(
            "it has a query or a fragment (\"?\" or \"#\"), which the names of the release's files would "
            "follow");
    }
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view after = authority.substr(at + 1);
        if (after.empty() || after.starts_with(':')) return Failure("it names no host");
        return Failure("it has a user part, which an install reads as a part of the host's name");
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const size_t end = authority.find(']');
        if (end == std::string_view::npos) return Failure("its host has a \"[\" without a \"]\"");
        host = authority.substr(0, end + 1);
        port = authority.substr(end + 1);
        if (!port.empty() && !port.starts_with(':')) return Failure("its host is followed by more than a port");
        // An install takes what is between the brackets for an address, and would look up anything else as a name.
        const std::string_view address = host.substr(1, host.size() - 2);
        const auto isAddressCharacter = [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; };
        if (address.find(':') == std::string_view::npos || !std::ranges::all_of(address, isAddressCharacter)) {
            return MakeFailure("its host {host} is no IPv6 address", EscapeUnprintable(host));
        }
    } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
        if (port.find(':', 1) != std::string_view::npos) {
            return MakeFailure(
                "\"{authority}\" holds more than one \":\", and an install reads only the last as the "
                "start of a port: an IPv6 address is given in brackets, as [::1]",
                EscapeUnprintable(authority));
        }
    }
    if (host.empty() || host == "[]") return Failure("it names no host");
    if (!host.starts_with('[') && !std::ranges::all_of(host, IsHostNameCharacter)) {
        return MakeFailure("its host \"{host}\" is no host name or address", EscapeUnprintable(host));
    }
    uint64_t portNumber = url.starts_with(kHttpsScheme) ? 443 : 80;
    if (!port.empty()) {
        port.remove_prefix(1);
        const bool isDecimal = !port.empty() && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
        portNumber = isDecimal ? ParseUInt64(port, 10, 65535).ValueOr(0) : 0;
        if (portNumber == 0) return MakeFailure("its port \"{port}\" is no number from 1 to 65535", port);
    }
    if (ParseUrlHostPort(url) != HostPort{std::string(host), static_cast<uint16_t>(portNumber)}) {
        return Failure("an install reads another host or port in it");
    }
    return kSuccess;
}

// A file URL or a folder, as an install reads it.
Maybe<void> CheckLocalUrl(std::string_view url) {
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

Maybe<void> CheckUrl(std::string_view url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return CheckLocalUrl(url);
    const std::string_view scheme = url.substr(0, schemeEnd);
    const std::string_view rest = url.substr(schemeEnd + 3);
    if (scheme == "http" || scheme == "https") return CheckServerUrl(url, rest);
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
    std::filesystem::rename(NativePath(unfinished), NativePath(path), error);
    if (error) return MakeFailure("Error replacing {path}: {error}", path, error.message());
    return kSuccess;
}

}  // namespace Tarn::Publish
