// What DnsQueryEx needs and MinGW's headers lack, laid out as Windows documents it.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

// After the Winsock headers, which it needs.
#include <windns.h>

namespace Tarn::DnsApi {

// DNS_REQUEST_PENDING
inline constexpr DNS_STATUS kRequestPending = 9506;

// DNS_ADDR
struct ServerAddress {
    char socketAddress[32];
    DWORD reserved[8];
};
static_assert(sizeof(ServerAddress) == 64);

// The start of a DNS_ADDR_ARRAY, which its ServerAddress records follow.
struct ServerListHeader {
    DWORD maxCount;
    DWORD count;
    DWORD tag;
    WORD family;
    WORD reservedWord;
    DWORD flags;
    DWORD matchFlag;
    DWORD reserved[2];
};
static_assert(sizeof(ServerListHeader) == 32);

// DNS_QUERY_REQUEST
struct QueryRequest {
    ULONG version;
    PCWSTR name;
    WORD type;
    ULONG64 options;
    void* servers;
    ULONG interfaceIndex;
    DNS_QUERY_COMPLETION_ROUTINE* onComplete;
    void* context;
};
static_assert(sizeof(void*) != 4 || sizeof(QueryRequest) == 40);

// DNS_QUERY_CANCEL
struct alignas(8) CancelHandle {
    char reserved[32];
};

using QueryEx = DNS_STATUS WINAPI(QueryRequest* request, DNS_QUERY_RESULT* result, CancelHandle* cancelHandle);
using CancelQuery = DNS_STATUS WINAPI(CancelHandle* cancelHandle);

}  // namespace Tarn::DnsApi
