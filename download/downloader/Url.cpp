#include "download/downloader/Url.h"

#include <uv.h>

#include <array>
#include <cctype>
#include <limits>

#include "core/HttpText.h"
#include "core/Strings.h"
#include "data/Path.h"

namespace Tarn {

namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kFileSchemeName = "file:";

// "C:" or "c|", the drive letter of a path, where this system's paths have drives.
bool IsDrive(std::string_view text) {
    return text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|') && StartsWithDrive(std::string{text[0], ':'});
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
    authority = authority.substr(0, authority.find('/'));
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        if (const auto port = ParseUInt64(authority.substr(colon + 1), 10, std::numeric_limits<uint16_t>::max())) {
            return {std::string(authority.substr(0, colon)), static_cast<uint16_t>(*port)};
        }
    }
    // A scheme is read in any case, as the transfer reads it.
    return {std::string(authority), StartsWithNoCase(url, kHttpsScheme) ? uint16_t{443} : uint16_t{80}};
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
