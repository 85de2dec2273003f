#include "TarnPatching/Download/resolver/ResolveHostname.h"

#include "TarnPatching/Download/http/Networking.h"
#include "TarnPatching/Download/resolver/Lookups.h"

namespace Tarn {

Maybe<AddressList> ResolveHostname(HttpClient* http, const std::string& hostname,
                                   const std::vector<std::string>& servers, PatchResolver::Protocol protocol,
                                   const CancellationToken* token) {
    InitializeNetworking();
    if (servers.empty()) return SystemAddressLookup(hostname, token);
    if (protocol == PatchResolver::Protocol::DnsOverHttps) return DohLookup(http, hostname, servers, token);
    return CustomServerLookup(hostname, servers, token);
}

}  // namespace Tarn
