// Entry header: what the downloader needs to know about URLs and addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Maybe.h"

namespace Tarn {

inline constexpr std::string_view kFileScheme = "file://";
inline constexpr std::string_view kHttpScheme = "http://";
inline constexpr std::string_view kHttpsScheme = "https://";

// Stands in for the server of a local file.
inline constexpr std::string_view kLocalAddress = "127.0.0.1";

// A "file:" URL (the scheme in any case) or a plain path: whatever has no "://".
bool IsLocalUrl(std::string_view url);

// The path that a local URL names. A plain path is taken as it stands. A file URL is read as RFC 8089 has it: its host
// is empty or "localhost", a drive letter may follow the slash ("file:///C:/cdn", "file:///c|/cdn" give "C:/cdn" and
// "c:/cdn"), and the path is percent-decoded ("%20" is a space, "+" stays). The older "file://C:/cdn" still gives
// "C:/cdn". Drives are read only where the system's paths have them (StartsWithDrive): elsewhere "file:///x:/cdn" is
// "/x:/cdn", and "file://x:/cdn" names the host "x:". Fails for another host, for a "%" that two hexadecimal digits
// don't follow, for an encoded NUL, and with InvalidArgument for a path that is no absolute one (CheckAbsolutePath):
// such a path would be read from wherever the program runs, and on Windows "C:cdn" and "/cdn" from whatever folder of
// the drive, or whatever drive, is current at the moment.
Maybe<std::string> LocalUrlPath(std::string_view url);

struct HostPort {
    std::string host;
    uint16_t port = 0;

    bool operator==(const HostPort&) const = default;
};

// The host is all between "://" and the next "/", "?" or "#", less a final numeric port; without one the port is 443
// for HTTPS and otherwise 80. A local URL gives kLocalAddress and port 0.
HostPort ParseUrlHostPort(std::string_view url);

// An http:// or https:// URL, the scheme in any case.
bool IsServerUrl(std::string_view url);

// Whether the text holds a space or a control character, which a URL gives as %20 and the like.
bool HoldsSpaceOrControl(std::string_view text);

// Fails for an http:// or https:// URL (the scheme in any case) that no request reaches as it stands, with a reason
// that reads as the end of a sentence about the URL ("it has a user part, …"): it holds a space or a control
// character, a user part, a host that is no name, IPv4 address or bracketed IPv6 address, or a port that is no number
// from 1 to 65535; or ParseUrlHostPort, by which the connection is made, reads another host or port in it than the
// server would. A query or a fragment passes: the request sends the query, and never the fragment.
Maybe<void> CheckServerUrl(std::string_view url);

// A server URL up to its query or fragment (its first "?" or "#"), which names the resource on the server by its path;
// what follows names no file. A local URL stands as it is, as "?" and "#" are characters of a file's name.
std::string_view WithoutQueryOrFragment(std::string_view url);

// IPv4 loopback, and the private and link-local ranges of both families. False for a text that is no address.
bool IsPrivateAddress(const std::string& address);

}  // namespace Tarn
