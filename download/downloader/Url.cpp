#include "download/downloader/Url.h"

#include <uv.h>

#include <array>
#include <limits>

#include "core/Strings.h"

namespace Tarn {

namespace {
constexpr std::string_view kSchemeSeparator = "://";
}

bool IsLocalUrl(std::string_view url) {
    return url.starts_with(kFileScheme) || url.find(kSchemeSeparator) == std::string_view::npos;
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
    return {std::string(authority), url.starts_with(kHttpsScheme) ? uint16_t{443} : uint16_t{80}};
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
