#include "download/Lookups.h"

#include "core/Clock.h"
#include "core/WaitableResult.h"
#include "download/Networking.h"

namespace Tarn {

Maybe<AddressList> ResolveHostname(HttpClient* http, const std::string& hostname,
                                   const std::vector<std::string>& servers, PatchResolver::Protocol protocol,
                                   const CancellationToken* token) {
    InitializeNetworking();
    if (servers.empty()) return SystemAddressLookup(hostname, token);
    if (protocol == PatchResolver::Protocol::DnsOverHttps) return DohLookup(http, hostname, servers, token);
    return CustomServerLookup(hostname, servers, token);
}

Maybe<AddressList> CustomServerLookup(const std::string& hostname, const std::vector<std::string>& servers,
                                      const CancellationToken* token) {
    return LookUpBothFamilies(
        token, [&](AddressFamily family) { return DnsQueryWithServers(hostname, servers, family, token); });
}

Maybe<AddressList> LookUpBothFamilies(const CancellationToken* token,
                                      const std::function<Maybe<AddressList>(AddressFamily)>& lookUp) {
    Maybe<AddressList> ipv4 = lookUp(AddressFamily::Ipv4);
    TARN_TRY(CheckCancelled(token));
    const Maybe<AddressList> ipv6 = lookUp(AddressFamily::Ipv6);
    TARN_TRY(CheckCancelled(token));
    if (!ipv4 && !ipv6) return AddFailureContext(std::move(ipv4).GetFailure(), "Error resolving addresses");

    AddressList addresses = std::move(ipv4).ValueOr();
    if (ipv6) addresses.insert(addresses.end(), ipv6->begin(), ipv6->end());
    return addresses;
}

Maybe<AddressList> CollectAddresses(const addrinfo* records) {
    return LookUpBothFamilies(nullptr, [&](AddressFamily family) { return AddressToText(records, family); });
}

Maybe<void> AwaitQuery(const CancellationToken* token, const std::function<bool(std::chrono::milliseconds)>& waitFor,
                       std::chrono::milliseconds timeout) {
    const SteadyTime deadline = SteadyNow() + timeout;
    while (!waitFor(kCancellationPollInterval)) {
        TARN_TRY(CheckCancelled(token));
        if (SteadyNow() > deadline) return Failure("DNS resolution timed out");
    }
    return kSuccess;
}

}  // namespace Tarn
