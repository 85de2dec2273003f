/*
 * Asks the given name servers, through c-ares, for the addresses of one family that a host name
 * has. Each server text is parsed into a node of the list that a new channel is given, one query
 * is started on that channel, and the lookup waits until the callback has stored a result. The
 * callback turns the answer into address texts. A server that can't be parsed fails the lookup
 * before anything is sent.
 */
#include <arpa/nameser.h>
#include <netdb.h>

#include <cstring>
#include <optional>

#include "download/Lookups.h"
#include "download/posix/AresChannel.h"

namespace Tarn {
namespace {

// Short enough for the later servers to get their turn within kDnsTimeout.
constexpr int kServerTimeoutMilliseconds = 1000;

ares_addr_port_node ToNode(const sockaddr_storage& server) {
    ares_addr_port_node node{.family = server.ss_family};
    if (server.ss_family == AF_INET) {
        const auto& address = reinterpret_cast<const sockaddr_in&>(server);
        node.addr.addr4 = address.sin_addr;
        // c-ares takes ports in host byte order, while the address stays in network order: the
        // port bytes 00 35 become 53.
        node.udp_port = node.tcp_port = ntohs(address.sin_port);
    } else {
        const auto& address = reinterpret_cast<const sockaddr_in6&>(server);
        std::memcpy(&node.addr.addr6, &address.sin6_addr, sizeof node.addr.addr6);
        node.udp_port = node.tcp_port = ntohs(address.sin6_port);
    }
    return node;
}

Maybe<AresChannel> OpenChannel(const std::vector<std::string>& servers) {
    std::vector<ares_addr_port_node> nodes;
    for (const std::string& server : servers) {
        TARN_ASSIGN(const sockaddr_storage address, ParseNameServer(server));
        nodes.push_back(ToNode(address));
    }
    // Linked only once all nodes are stored, since a growing vector moves its elements and would
    // leave earlier links dangling.
    for (size_t i = 1; i < nodes.size(); ++i) nodes[i - 1].next = &nodes[i];

    ares_channel opened = nullptr;
    ares_options options{.timeout = kServerTimeoutMilliseconds};
    // ARES_OPT_NOROTATE makes queries start at the first server, so the caller's order is an order
    // of preference.
    if (const int status = ares_init_options(&opened, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_NOROTATE)) {
        return AresFailure(status);
    }
    // Owned from here on, so that the failure return below also destroys the channel.
    AresChannel channel(opened);
    if (const int status = ares_set_servers_ports(opened, nodes.data())) return AresFailure(status);
    return channel;
}

Maybe<AddressList> ReadAnswer(AddressFamily family, int status, const unsigned char* message, int size) {
    hostent* parsed = nullptr;
    // Only the answer to a successful query is parsed. The parser's status then replaces the
    // query's, so the checks below cover both.
    if (status == ARES_SUCCESS) {
        status = family == AddressFamily::Ipv4 ? ares_parse_a_reply(message, size, &parsed, nullptr, nullptr)
                                               : ares_parse_aaaa_reply(message, size, &parsed, nullptr, nullptr);
    }
    const Owned<hostent, ares_free_hostent> host(parsed);
    // A name that doesn't exist or has no address of this family gives an empty list, not a
    // failure.
    if (status == ARES_ENODATA || status == ARES_ENOTFOUND) return AddressList();
    if (status != ARES_SUCCESS) return AresFailure(status);

    AddressList addresses;
    for (char** address = host->h_addr_list; *address; ++address) {
        TARN_ASSIGN(addresses.emplace_back(), FormatAddress(*address, family));
    }
    return addresses;
}

struct Query {
    AddressFamily family;
    // The outer layer tells whether the callback has run, the inner one whether the query
    // succeeded, so a failure ends the wait too.
    std::optional<Maybe<AddressList>> result;

    static void OnComplete(void* self, int status, int /*timeouts*/, unsigned char* message, int size) {
        auto& query = *static_cast<Query*>(self);
        query.result = ReadAnswer(query.family, status, message, size);
    }
};

}  // namespace

Maybe<AddressList> DnsQueryWithServers(const std::string& hostname, const std::vector<std::string>& servers,
                                       AddressFamily family, const CancellationToken* token) {
    Query query{family};  // outlives the channel, whose destruction completes an open query
    TARN_ASSIGN(const AresChannel channel, OpenChannel(servers));
    ares_query(channel.get(), hostname.c_str(), ns_c_in, static_cast<int>(RecordTypeOf(family)), Query::OnComplete,
               &query);
    TARN_TRY(AwaitChannel(channel.get(), token, [&] { return query.result.has_value(); }));
    return *std::move(query.result);
}

}  // namespace Tarn
