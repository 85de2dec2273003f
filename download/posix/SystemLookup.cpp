#include <netdb.h>

#include <memory>
#include <string>

#include "core/Ownership.h"
#include "download/Lookups.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace Tarn {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadChecked = true;
#else
constexpr bool kThreadChecked = false;
#endif

// The status stays in the field "errorCode" only, as the numbers of getaddrinfo overlap with our codes.
Failure LookupFailure(int status, StaticText format) { return MakeFailure(format, gai_strerror(status), status); }
constexpr StaticText kAsyncFailure = "Error resolving addresses asynchronously: {error}{errorCode!}";

// What the system reads and writes while a lookup runs. A lookup that is given up while the system is at work on it,
// and so can't be cancelled, is left to the system's own thread, which runs only the system's code and alone touches
// the record from then on; the record is never freed: neither a stop nor the unload of the library waits for it.
struct PendingLookup {
    std::string name;
    gaicb request{};
};

// The address-checked build is told that the record stays taken on purpose; what the system writes into it later is
// then reachable through it, also once the library has gone.
void LeaveToTheSystem(std::unique_ptr<PendingLookup> lookup) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(lookup.get());
#endif
    static_cast<void>(lookup.release());
}

// Asks on a thread of the system's, which the system starts and ends.
Maybe<AddressList> AsyncLookup(const std::string& hostname, const CancellationToken* token) {
    auto lookup = std::make_unique<PendingLookup>(PendingLookup{.name = hostname});
    lookup->request.ar_name = lookup->name.c_str();
    gaicb* requests[] = {&lookup->request};
    if (const int status = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr)) return LookupFailure(status, kAsyncFailure);

    const Maybe<void> waited = AwaitQuery(token, [&](std::chrono::milliseconds wait) {
        const timespec limit{.tv_sec = 0, .tv_nsec = std::chrono::nanoseconds(wait).count()};
        gai_suspend(requests, 1, &limit);
        return gai_error(&lookup->request) != EAI_INPROGRESS;
    });
    if (!waited && gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
        LeaveToTheSystem(std::move(lookup));
        return waited.GetFailure();
    }
    // The system is done with the record, having ended or dropped the lookup.
    const Owned<addrinfo, freeaddrinfo> records(lookup->request.ar_result);
    if (!waited) return waited.GetFailure();
    const int status = gai_error(&lookup->request);
    if (status != 0 || !records) return LookupFailure(status, kAsyncFailure);
    return CollectAddresses(records.get());
}

Maybe<AddressList> BlockingLookup(const std::string& hostname) {
    addrinfo* list = nullptr;
    const int status = getaddrinfo(hostname.c_str(), nullptr, nullptr, &list);
    const Owned<addrinfo, freeaddrinfo> records(list);
    if (status != 0 || !records) return LookupFailure(status, "Error resolving addresses: {error}{errorCode!}");
    return CollectAddresses(records.get());
}

}  // namespace

// The system's own lookup, with its settings and services (nsswitch.conf, the hosts file, resolv.conf and its
// options, gai.conf). Without hints, it asks only for the families of which the machine has an address, and orders
// the addresses as the system prefers them. The build with the thread checker asks on the calling thread, so that a
// stop waits for the lookup there: the checker knows no thread that the C library starts on its own, and fails on the
// first memory that one asks for.
Maybe<AddressList> SystemAddressLookup(const std::string& hostname, const CancellationToken* token) {
    return kThreadChecked ? BlockingLookup(hostname) : AsyncLookup(hostname, token);
}

}  // namespace Tarn
