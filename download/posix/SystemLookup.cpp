#include <netdb.h>

#include <future>
#include <vector>

#include "core/Ownership.h"
#include "download/Lookups.h"

namespace Tarn {
namespace {

using Lookup = std::future<Maybe<AddressList>>;

Maybe<AddressList> BlockingLookup(const std::string& hostname) {
    addrinfo* list = nullptr;
    if (const int status = getaddrinfo(hostname.c_str(), nullptr, nullptr, &list); status != 0) {
        return MakeFailure("Error resolving addresses: {error}{errorCode!}", gai_strerror(status), status);
    }
    const Owned<addrinfo, freeaddrinfo> records(list);
    return CollectAddresses(records.get());
}

bool IsOver(const Lookup& lookup, std::chrono::milliseconds wait = {}) {
    return lookup.wait_for(wait) == std::future_status::ready;
}

}  // namespace

// getaddrinfo can be neither timed nor interrupted, so it runs on a thread that the caller may stop waiting for.
Maybe<AddressList> SystemAddressLookup(const std::string& hostname, const CancellationToken* token) {
    // Such a thread must not outlive the library, so it stays with the calling thread, which joins it at the latest
    // when it ends itself.
    thread_local std::vector<Lookup> running;
    std::erase_if(running, [](const Lookup& lookup) { return IsOver(lookup); });

    Lookup& lookup = running.emplace_back(std::async(std::launch::async, BlockingLookup, hostname));
    TARN_TRY(AwaitQuery(token, [&](std::chrono::milliseconds wait) { return IsOver(lookup, wait); }));
    const ScopeExit forget([] { running.pop_back(); });
    return lookup.get();
}

}  // namespace Tarn
