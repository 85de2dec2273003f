#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <string>
#include <vector>

#include "core/SystemError.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"
#include "download/Lookups.h"

namespace Tarn {
namespace {

// Windows 7 has no way to cancel a lookup, and blocks instead.
struct AsyncFunctions {
    using Cancel = int WSAAPI(HANDLE* handle);
    using OverlappedResult = int WSAAPI(OVERLAPPED* overlapped);

    HMODULE winsock = GetModuleHandleW(L"ws2_32.dll");
    decltype(GetAddrInfoExW)* start = FindFunction<decltype(GetAddrInfoExW)>(winsock, "GetAddrInfoExW");
    Cancel* cancel = FindFunction<Cancel>(winsock, "GetAddrInfoExCancel");
    OverlappedResult* result = FindFunction<OverlappedResult>(winsock, "GetAddrInfoExOverlappedResult");
    decltype(FreeAddrInfoExW)* free = FindFunction<decltype(FreeAddrInfoExW)>(winsock, "FreeAddrInfoExW");

    bool Available() const { return start && cancel && result && free; }
};

// The status is a system error code: it gets the failure code of one, and stays in the field "errorCode".
Failure LookupFailure(int status, StaticText format) {
    return MakeFailure(SystemErrorFailureCode(status), format, SystemErrorText(status), status);
}

Maybe<AddressList> CollectWideAddresses(const ADDRINFOEXW* records) {
    std::vector<addrinfo> narrow;
    // The cast is for MinGW, whose header misspells the type of ai_next.
    for (auto* record = records; record; record = reinterpret_cast<const ADDRINFOEXW*>(record->ai_next)) {
        narrow.push_back({.ai_family = record->ai_family,
                          .ai_socktype = record->ai_socktype,
                          .ai_protocol = record->ai_protocol,
                          .ai_addrlen = record->ai_addrlen,
                          .ai_addr = record->ai_addr});
    }
    for (size_t i = 1; i < narrow.size(); ++i) narrow[i - 1].ai_next = &narrow[i];
    return CollectAddresses(narrow.data());
}

// What the system writes to while a lookup runs. A lookup that is given up and that the system declines to cancel, as
// some versions do for every lookup, is left to the system's own thread, which alone touches its record from then on,
// and the record is never freed: neither a stop nor the unload of the library waits for that lookup.
struct PendingLookup {
    std::wstring name;
    UniqueHandle done;
    OVERLAPPED overlapped{};
    HANDLE cancelHandle = nullptr;
    ADDRINFOEXW* records = nullptr;
};

Maybe<AddressList> AsyncLookup(const AsyncFunctions& winsock, const std::string& hostname,
                               const CancellationToken* token) {
    constexpr StaticText kFailureFormat = "Error resolving addresses asynchronously: {error}{errorCode!}";
    auto lookup = std::make_unique<PendingLookup>(PendingLookup{.name = Utf8ToWide(hostname)});
    lookup->done = OwnHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!lookup->done) return LookupFailure(LastErrorCode(), kFailureFormat);
    lookup->overlapped.hEvent = lookup->done.get();

    int status = winsock.start(lookup->name.c_str(), nullptr, NS_DNS, nullptr, nullptr, &lookup->records, nullptr,
                               &lookup->overlapped, nullptr, &lookup->cancelHandle);
    if (status == WSA_IO_PENDING) {
        Maybe<void> waited = AwaitQuery(token, [&](std::chrono::milliseconds wait) {
            return WaitForSingleObjectEx(lookup->done.get(), static_cast<DWORD>(wait.count()), TRUE) == WAIT_OBJECT_0;
        });
        if (!waited) {
            if (winsock.cancel(&lookup->cancelHandle) == 0) {
                WaitForSingleObject(lookup->done.get(), INFINITE);
                if (lookup->records) winsock.free(lookup->records);
            } else {
                static_cast<void>(lookup.release());
            }
            return waited.GetFailure();
        }
        status = winsock.result(&lookup->overlapped);
    }
    const ScopeExit freeRecords([&] {
        if (lookup->records) winsock.free(lookup->records);
    });
    if (status != 0 || !lookup->records) return LookupFailure(status, kFailureFormat);
    return CollectWideAddresses(lookup->records);
}

Maybe<AddressList> BlockingLookup(const std::string& hostname) {
    addrinfo* list = nullptr;
    const int status = getaddrinfo(hostname.c_str(), nullptr, nullptr, &list);
    if (status != 0 || !list) return LookupFailure(status, "Error resolving addresses: {error}{errorCode!}");
    const Owned<addrinfo, freeaddrinfo> records(list);
    return CollectAddresses(records.get());
}

}  // namespace

Maybe<AddressList> SystemAddressLookup(const std::string& hostname, const CancellationToken* token) {
    const AsyncFunctions winsock;
    return winsock.Available() ? AsyncLookup(winsock, hostname, token) : BlockingLookup(hostname);
}

}  // namespace Tarn
