// One attempt at turning a host name into addresses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Maybe.h"
#include "core/async/CancellationToken.h"

namespace Tarn {

class HttpClient;

namespace PatchResolver {
// How a list of servers is asked.
enum class Protocol { Dns = 0, DnsOverHttps = 1 };
}  // namespace PatchResolver

// Addresses as text, without port or brackets: the IPv4 ones, then the IPv6 ones, each in the source's order.
using AddressList = std::vector<std::string>;

// Asks the servers (addresses of name servers, or DNS-over-HTTPS URLs reached through the client), or the system's
// resolver when there are none. Blocks; fails with Cancelled within about 100 ms of the token being set. A name
// without addresses may give a failure or an empty list.
Maybe<AddressList> ResolveHostname(HttpClient* http, const std::string& hostname,
                                   const std::vector<std::string>& servers, PatchResolver::Protocol protocol,
                                   const CancellationToken* token);

using ResolveFunction = std::function<decltype(ResolveHostname)>;

}  // namespace Tarn
