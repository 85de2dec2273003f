#include "download/downloader/Url.h"

#include <uv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "core/HttpText.h"
#include "core/Strings.h"
#include "core/Unicode.h"
#include "data/Path.h"

namespace Tarn {

namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kFileSchemeName = "file:";
// What may end the host and port of a server URL: its path, its query or its fragment.
constexpr const char* kAuthorityEnds = "/?#";

// "C:" or "c|", the drive letter of a path, where this system's paths have drives.
bool IsDrive(std::string_view text) {
    return text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|') && StartsWithDrive(std::string{text[0], ':'});
}

bool IsHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

}  // namespace

bool IsLocalUrl(std::string_view url) {
    return StartsWithNoCase(url, kFileScheme) || url.find(kSchemeSeparator) == std::string_view::npos;
}

Maybe<std::string> LocalUrlPath(std::string_view url) {
    if (!StartsWithNoCase(url, kFileSchemeName)) {
        TARN_TRY(CheckAbsolutePath(url));
        return std::string(url);
    }
    std::string_view rest = url.substr(kFileSchemeName.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::string_view host = rest.substr(0, rest.find('/'));
        if (EqualsNoCase(host, "localhost")) {
            rest.remove_prefix(host.size());
        } else if (!host.empty() && !IsDrive(rest.substr(0, 2))) {
            return MakeFailure("File URL {url} names a host other than localhost", url);
        }
    }
    std::optional<std::string> decoded = PercentDecodePath(rest);
    if (!decoded) return MakeFailure("Invalid percent-encoding in file URL {url}", url);
    std::string path = std::move(*decoded);
    const auto startsWithDrive = [&](size_t at) {
        return IsDrive(std::string_view(path).substr(at, 2)) &&
               (path.size() == at + 2 || path[at + 2] == '/' || path[at + 2] == '\\');
    };
    if (path.starts_with('/') && startsWithDrive(1)) path.erase(0, 1);
    if (startsWithDrive(0)) path[1] = ':';
    TARN_TRY(CheckAbsolutePath(path), "File URL {url} names no folder by itself", url);
    return path;
}

HostPort ParseUrlHostPort(std::string_view url) {
    if (IsLocalUrl(url)) return {std::string(kLocalAddress), 0};

    std::string_view authority = url.substr(url.find(kSchemeSeparator) + kSchemeSeparator.size());
    authority = authority.substr(0, authority.find_first_of(kAuthorityEnds));
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        if (const auto port = ParseUInt64(authority.substr(colon + 1), 10, std::numeric_limits<uint16_t>::max())) {
            return {std::string(authority.substr(0, colon)), static_cast<uint16_t>(*port)};
        }
    }
    // A scheme is read in any case, as the transfer reads it.
    return {std::string(authority), StartsWithNoCase(url, kHttpsScheme) ? uint16_t{443} : uint16_t{80}};
}

bool IsServerUrl(std::string_view url) {
    return StartsWithNoCase(url, kHttpScheme) || StartsWithNoCase(url, kHttpsScheme);
}

bool HoldsSpaceOrControl(std::string_view text) {
    return std::ranges::any_of(text, [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

Maybe<void> CheckServerUrl(std::string_view url) {
    const size_t schemeEnd = url.find(kSchemeSeparator);
    if (schemeEnd == std::string_view::npos) return Failure("it has no scheme");
    const std::string_view rest = url.substr(schemeEnd + kSchemeSeparator.size());
    if (HoldsSpaceOrControl(rest)) {
        return Failure("it holds a space or a control character, which a URL gives as %20 and the like");
    }
    const std::string_view authority = rest.substr(0, rest.find_first_of(kAuthorityEnds));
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
    uint64_t portNumber = StartsWithNoCase(url, kHttpsScheme) ? 443 : 80;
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

std::string_view WithoutQueryOrFragment(std::string_view url) {
    if (!IsServerUrl(url)) return url;
    return url.substr(0, url.find_first_of("?#"));
}

bool IsPrivateAddress(const std::string& address) {
    const bool isV6 = address.find(':') != std::string::npos;
    std::array<uint8_t, 16> bytes{};
    if (uv_inet_pton(isV6 ? AF_INET6 : AF_INET, address.c_str(), bytes.data()) != 0) return false;

    // No prefix below is longer than 16 bits.
    const auto isIn = [&](uint8_t first, uint8_t second, int bits) {
        return (bytes[0] << 8 | bytes[1]) >> (16 - bits) == (first << 8 | second) >> (16 - bits);
    };
    if (isV6) return isIn(0xFC, 0x00, 7) || isIn(0xFE, 0x80, 10);
    return isIn(127, 0, 8) || isIn(10, 0, 8) || isIn(172, 16, 12) || isIn(192, 168, 16) || isIn(169, 254, 16);
}

}  // namespace Tarn
