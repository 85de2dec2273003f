#include <ares.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <poll.h>

#include <cstring>
#include <optional>

#include "core/Ownership.h"
#include "download/Lookups.h"

namespace Tarn {
namespace {

using Channel = Owned<ares_channeldata, ares_destroy>;

// Short enough for the later servers to get their turn within kDnsTimeout.
constexpr int kServerTimeoutMilliseconds = 1000;

// Without the status as its code: the numbers of c-ares overlap with ours, and its 1 would read as Cancelled.
Failure AresFailure(int status) { return Failure::FromText(ares_strerror(status)); }

ares_addr_port_node ToNode(const sockaddr_storage& server) {
    ares_addr_port_node node{.family = server.ss_family};
    if (server.ss_family == AF_INET) {
        const auto& address = reinterpret_cast<const sockaddr_in&>(server);
        node.addr.addr4 = address.sin_addr;
        node.udp_port = node.tcp_port = ntohs(address.sin_port);
    } else {
        const auto& address = reinterpret_cast<const sockaddr_in6&>(server);
        std::memcpy(&node.addr.addr6, &address.sin6_addr, sizeof node.addr.addr6);
        node.udp_port = node.tcp_port = ntohs(address.sin6_port);
    }
    return node;
}

Maybe<Channel> OpenChannel(const std::vector<std::string>& servers) {
    std::vector<ares_addr_port_node> nodes;
    for (const std::string& server : servers) {
        TARN_ASSIGN(const sockaddr_storage address, ParseNameServer(server));
        nodes.push_back(ToNode(address));
    }
    for (size_t i = 1; i < nodes.size(); ++i) nodes[i - 1].next = &nodes[i];

    ares_channel opened = nullptr;
    ares_options options{.timeout = kServerTimeoutMilliseconds};
    if (const int status = ares_init_options(&opened, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_NOROTATE)) {
        return AresFailure(status);
    }
    Channel channel(opened);
    if (const int status = ares_set_servers_ports(opened, nodes.data())) return AresFailure(status);
    return channel;
}

// Waits at most that long for the channel's sockets, then lets it read, write and retry.
void Advance(ares_channel channel, std::chrono::milliseconds wait) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const unsigned wanted = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> polled;
    for (unsigned i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        const int events = (wanted >> i & 1 ? POLLIN : 0) | (wanted >> (i + ARES_GETSOCK_MAXNUM) & 1 ? POLLOUT : 0);
        if (events != 0) polled.push_back({sockets[i], static_cast<short>(events)});
    }
    poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
    for (const pollfd& each : polled) {
        ares_process_fd(channel, each.revents & ~POLLOUT ? each.fd : ARES_SOCKET_BAD,
                        each.revents & POLLOUT ? each.fd : ARES_SOCKET_BAD);
    }
}

Maybe<AddressList> ReadAnswer(AddressFamily family, int status, const unsigned char* message, int size) {
    hostent* parsed = nullptr;
    if (status == ARES_SUCCESS) {
        status = family == AddressFamily::Ipv4 ? ares_parse_a_reply(message, size, &parsed, nullptr, nullptr)
                                               : ares_parse_aaaa_reply(message, size, &parsed, nullptr, nullptr);
    }
    const Owned<hostent, ares_free_hostent> host(parsed);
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
    TARN_ASSIGN(const Channel channel, OpenChannel(servers));
    ares_query(channel.get(), hostname.c_str(), ns_c_in, static_cast<int>(RecordTypeOf(family)), Query::OnComplete,
               &query);
    TARN_TRY(AwaitQuery(token, [&](std::chrono::milliseconds wait) {
        if (!query.result) Advance(channel.get(), wait);
        return query.result.has_value();
    }));
    return *std::move(query.result);
}

}  // namespace Tarn
