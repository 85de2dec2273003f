// Turning a host name into addresses, in three ways. Each blocks, and gives up with Cancelled within about 100 ms of
// the token being set.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/CancellationToken.h"
#include "download/Addresses.h"

namespace Tarn {

class HttpClient;

namespace PatchResolver {
// How a list of servers is asked.
enum class Protocol { Dns = 0, DnsOverHttps = 1 };
}  // namespace PatchResolver

// One attempt: asks the servers (addresses of name servers, or DNS-over-HTTPS URLs reached through the client), or the
// system's resolver when there are none. A name without addresses may give a failure or an empty list.
Maybe<AddressList> ResolveHostname(HttpClient* http, const std::string& hostname,
                                   const std::vector<std::string>& servers, PatchResolver::Protocol protocol,
                                   const CancellationToken* token);

using ResolveFunction = std::function<decltype(ResolveHostname)>;

// The limit of one query to the system's resolver or to name servers.
inline constexpr std::chrono::seconds kDnsTimeout{5};

// The numbers of the address records in DNS.
enum class DnsRecordType : uint16_t { A = 1, Aaaa = 28 };

constexpr DnsRecordType RecordTypeOf(AddressFamily family) {
    return family == AddressFamily::Ipv4 ? DnsRecordType::A : DnsRecordType::Aaaa;
}

// Asks the operating system's resolver.
Maybe<AddressList> SystemAddressLookup(const std::string& hostname, const CancellationToken* token);

// Asks the name servers, and nobody else, for the addresses of one family. A name without any gives an empty list.
Maybe<AddressList> DnsQueryWithServers(const std::string& hostname, const std::vector<std::string>& servers,
                                       AddressFamily family, const CancellationToken* token);
Maybe<AddressList> CustomServerLookup(const std::string& hostname, const std::vector<std::string>& servers,
                                      const CancellationToken* token);

// Asks all endpoints at once and takes the first answer that has an address; the list is empty when none has.
Maybe<AddressList> DohLookup(HttpClient* http, const std::string& hostname, const std::vector<std::string>& urls,
                             const CancellationToken* token);

// What the lookups share.

// The IPv4 addresses followed by the IPv6 ones. One family's failure is dropped; of two, the first is returned.
Maybe<AddressList> LookUpBothFamilies(const CancellationToken* token,
                                      const std::function<Maybe<AddressList>(AddressFamily)>& lookUp);

// The addresses of a getaddrinfo list.
Maybe<AddressList> CollectAddresses(const addrinfo* records);

// Calls waitFor, which waits at most the given time and returns whether the query is over, until it is. Fails when the
// token is set or the time-out passes first.
Maybe<void> AwaitQuery(const CancellationToken* token, const std::function<bool(std::chrono::milliseconds)>& waitFor,
                       std::chrono::milliseconds timeout = kDnsTimeout);

}  // namespace Tarn
