/*
 * Converts between address text and socket records, with libuv doing the parsing and printing.
 * Name servers go from text to a record, with an optional port split off first; getaddrinfo
 * results go the other way, filtered to one family and to TCP. IsAddressText also serves the name
 * server parser, to tell a port's colon from those within an IPv6 address.
 */
#include "download/Addresses.h"

#include <uv.h>

#include "core/Strings.h"

namespace Tarn {
namespace {

int ToNative(AddressFamily family) { return family == AddressFamily::Ipv4 ? AF_INET : AF_INET6; }

// Returns libuv's status.
int ParseAddress(const std::string& text, int port, sockaddr_storage& address) {
    address = {};
    // Each IPv6 text has a colon and no IPv4 text has one, so this picks the parser.
    if (text.find(':') == std::string::npos) {
        return uv_ip4_addr(text.c_str(), port, reinterpret_cast<sockaddr_in*>(&address));
    }
    return uv_ip6_addr(text.c_str(), port, reinterpret_cast<sockaddr_in6*>(&address));
}

Maybe<sockaddr_storage> ParseAddressAndPort(std::string text) {
    uint64_t port = 0;
    if (const size_t colon = text.rfind(':'); colon != std::string::npos && !IsAddressText(text)) {
        TARN_ASSIGN(port, ParseUInt64(text.substr(colon + 1), 10, UINT16_MAX));
        text.resize(colon);
        if (text.starts_with('[') && text.ends_with(']')) text = text.substr(1, text.size() - 2);
    }
    sockaddr_storage address;
    if (const int status = ParseAddress(text, static_cast<int>(port), address)) {
        return Failure::FromText(uv_strerror(status));
    }
    return address;
}

const void* AddressBytes(const sockaddr* address) {
    // Any family but AF_INET is read as IPv6, so callers must check the family first.
    if (address->sa_family == AF_INET) return &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    return &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
}

}  // namespace

bool IsAddressText(const std::string& text) {
    sockaddr_storage address;
    return ParseAddress(text, 0, address) == 0;
}

Maybe<sockaddr_storage> ParseNameServer(const std::string& text) {
    TARN_ASSIGN(const sockaddr_storage address, ParseAddressAndPort(text), "Error parsing nameserver address {address}",
                text);
    return address;
}

Maybe<std::string> FormatAddress(const void* address, AddressFamily family) {
    char text[INET6_ADDRSTRLEN];
    if (const int status = uv_inet_ntop(ToNative(family), address, text, sizeof text)) {
        return AddFailureContext(Failure::FromText(uv_strerror(status)), "Error converting {} address to string",
                                 family == AddressFamily::Ipv4 ? "IPv4" : "IPv6");
    }
    return std::string(text);
}

Maybe<AddressList> AddressToText(const addrinfo* records, AddressFamily family) {
    AddressList texts;
    for (const addrinfo* record = records; record; record = record->ai_next) {
        // Zero means that the resolver set no limit. Skipping datagram and raw records also keeps
        // an address that is listed once for each socket type from appearing several times.
        const bool carriesTcp = (record->ai_socktype == 0 || record->ai_socktype == SOCK_STREAM) &&
                                (record->ai_protocol == 0 || record->ai_protocol == IPPROTO_TCP);
        if (record->ai_family != ToNative(family) || !carriesTcp) continue;
        TARN_ASSIGN(texts.emplace_back(), FormatAddress(AddressBytes(record->ai_addr), family));
    }
    return texts;
}

}  // namespace Tarn
