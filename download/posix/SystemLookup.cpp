#include <netdb.h>

#include <optional>
#include <vector>

#include "download/Lookups.h"
#include "download/posix/AresChannel.h"

namespace Tarn {
namespace {

// The status stays in the field "errorCode" only, as the numbers of c-ares overlap with our codes.
Failure LookupFailure(int status) {
    return MakeFailure("Error resolving addresses asynchronously: {error}{errorCode!}", ares_strerror(status), status);
}

Maybe<AddressList> CollectNodes(const ares_addrinfo* answer) {
    std::vector<addrinfo> records;
    for (const ares_addrinfo_node* node = answer ? answer->nodes : nullptr; node; node = node->ai_next) {
        records.push_back({.ai_family = node->ai_family,
                           .ai_socktype = node->ai_socktype,
                           .ai_protocol = node->ai_protocol,
                           .ai_addrlen = node->ai_addrlen,
                           .ai_addr = node->ai_addr});
    }
    if (records.empty()) return LookupFailure(ARES_ENODATA);
    for (size_t i = 1; i < records.size(); ++i) records[i - 1].ai_next = &records[i];
    return CollectAddresses(records.data());
}

struct SystemQuery {
    std::optional<Maybe<AddressList>> result;

    static void OnComplete(void* self, int status, int /*timeouts*/, ares_addrinfo* answer) {
        const Owned<ares_addrinfo, ares_freeaddrinfo> owned(answer);
        static_cast<SystemQuery*>(self)->result = status == ARES_SUCCESS ? CollectNodes(answer) : LookupFailure(status);
    }
};

}  // namespace

// The lookup reads what the system's resolver reads, the hosts file and the name servers, search domains and options
// of resolv.conf, and asks them from the calling thread. It ends within about 100 ms of the token being set whatever
// the name servers do, so a stop never waits on them and no thread is left behind to outlive the library.
Maybe<AddressList> SystemAddressLookup(const std::string& hostname, const CancellationToken* token) {
    SystemQuery query;  // outlives the channel, whose destruction completes an open query
    ares_channel opened = nullptr;
    if (const int status = ares_init(&opened)) return LookupFailure(status);
    const AresChannel channel(opened);

    const ares_addrinfo_hints hints{.ai_family = AF_UNSPEC, .ai_socktype = SOCK_STREAM};
    ares_getaddrinfo(channel.get(), hostname.c_str(), nullptr, &hints, SystemQuery::OnComplete, &query);
    TARN_TRY(AwaitChannel(channel.get(), token, [&] { return query.result.has_value(); }));
    return *std::move(query.result);
}

}  // namespace Tarn
