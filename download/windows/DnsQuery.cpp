/*
 * Asks the given name servers, through the DNS client of Windows, for the addresses of one family
 * that a host name has. The name and the parsed servers are gathered in one question, which goes
 * to the asynchronous functions if both are found at run time, and else to the blocking call. Each
 * way packs the servers in the layout that its call expects, and both end in the same reading of
 * the record list. Only the asynchronous way heeds the cancellation token.
 */
#include <cstring>
#include <vector>

#include "core/SystemError.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"
#include "download/Lookups.h"
#include "download/windows/AwaitOverlapped.h"
#include "download/windows/DnsApi.h"

namespace Tarn {
namespace {

struct Question {
    std::wstring name;
    AddressFamily family;
    std::vector<sockaddr_storage> servers;

    WORD Type() const { return static_cast<WORD>(RecordTypeOf(family)); }
};

// Windows 7 has neither, and blocks instead.
struct AsyncFunctions {
    // Declared first, as members are initialized in this order and the two searches below need the
    // loaded library. The pointers hold only as long as this member does.
    UniqueLibrary library = LoadSystemLibrary(L"dnsapi.dll");
    DnsApi::QueryEx* start = FindFunction<DnsApi::QueryEx>(library.get(), "DnsQueryEx");
    DnsApi::CancelQuery* cancel = FindFunction<DnsApi::CancelQuery>(library.get(), "DnsCancelQuery");

    bool Available() const { return start && cancel; }
};

void FreeRecords(DNS_RECORD* records) {
    if (records) DnsFree(records, DnsFreeRecordList);
}

// An answer can also hold records of other types: a CNAME followed by two A records gives two
// addresses for an IPv4 question. One address that can't be formatted fails the whole reading.
Maybe<AddressList> ReadRecords(const Question& question, const DNS_RECORD* records) {
    AddressList addresses;
    for (const DNS_RECORD* record = records; record; record = record->pNext) {
        // The data of both record types is the address alone.
        if (record->wType != question.Type()) continue;
        TARN_ASSIGN(addresses.emplace_back(), FormatAddress(&record->Data, question.family));
    }
    return addresses;
}

std::string MakeServerList(const std::vector<sockaddr_storage>& servers) {
    const auto count = static_cast<DWORD>(servers.size());
    // The list is one block, the header and then the entries without gaps: two servers take 32 + 2
    // * 64 = 160 bytes. The family stays 0, as IPv4 and IPv6 servers may be mixed.
    const DnsApi::ServerListHeader header{.maxCount = count, .count = count};
    std::string list(reinterpret_cast<const char*>(&header), sizeof header);
    for (const sockaddr_storage& server : servers) {
        DnsApi::ServerAddress entry{};
        // The field's 32 bytes hold either kind of address, as a sockaddr_in has 16 bytes and a
        // sockaddr_in6 has 28.
        std::memcpy(entry.socketAddress, &server, sizeof entry.socketAddress);
        list.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    return list;
}

// Runs on a thread of the system's. Its only act is to set an event, so the waiter may be gone right after.
void WINAPI OnDnsQueryComplete(void* event, DNS_QUERY_RESULT*) { SetEvent(event); }

Maybe<AddressList> AsyncQuery(const AsyncFunctions& dns, const Question& question, const CancellationToken* token) {
    // A manual-reset event stays set after completion, so a wait that begins late, or a second one
    // after a cancel, still returns.
    const UniqueHandle done = OwnHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return FailureFromLastError("");

    std::string servers = MakeServerList(question.servers);
    DnsApi::QueryRequest request{.version = DNS_QUERY_REQUEST_VERSION1,
                                 .name = question.name.c_str(),
                                 .type = question.Type(),
                                 .options = DNS_QUERY_WIRE_ONLY,
                                 .servers = servers.data(),
                                 .onComplete = OnDnsQueryComplete,
                                 .context = done.get()};
    DNS_QUERY_RESULT result{.Version = DNS_QUERY_RESULTS_VERSION1};
    // Captures by reference, because the system fills in the records only later. It stands after
    // the result, so it runs while that still exists, on the failure returns too.
    const ScopeExit freeRecords([&] { FreeRecords(result.pQueryRecords); });
    DnsApi::CancelHandle cancelHandle{};

    const DNS_STATUS status = dns.start(&request, &result, &cancelHandle);
    // The completion routine runs only for a pending query. After any other status nothing sets
    // the event, and a wait would not end by itself.
    if (status == DnsApi::kRequestPending) {
        TARN_TRY(AwaitOverlapped(done.get(), token, [&] { dns.cancel(&cancelHandle); }));
    } else if (status != ERROR_SUCCESS) {
        return FailureFromErrorCode(status, "");
    }
    return ReadRecords(question, result.pQueryRecords);
}

Maybe<AddressList> BlockingQuery(const Question& question) {
    std::vector<DWORD> servers{0};  // an IP4_ARRAY: the count, then the addresses
    for (const sockaddr_storage& server : question.servers) {
        // This call's array has room for IPv4 addresses only, so other servers are left out: one
        // IPv4 and one IPv6 server give a count of 1. With no IPv4 server at all, the lookup fails
        // below without asking.
        if (server.ss_family == AF_INET) {
            servers.push_back(reinterpret_cast<const sockaddr_in&>(server).sin_addr.s_addr);
        }
    }
    servers[0] = servers.size() - 1;
    if (servers[0] == 0) return Failure("No IPv4 nameservers were provided for custom lookup");

    DNS_RECORD* records = nullptr;
    const ScopeExit freeRecords([&] { FreeRecords(records); });
    const DNS_STATUS status = DnsQuery_W(question.name.c_str(), question.Type(), DNS_QUERY_WIRE_ONLY,
                                         reinterpret_cast<IP4_ARRAY*>(servers.data()), &records, nullptr);
    if (status != ERROR_SUCCESS || !records) return FailureFromErrorCode(status, "");
    return ReadRecords(question, records);
}

}  // namespace

Maybe<AddressList> DnsQueryWithServers(const std::string& hostname, const std::vector<std::string>& servers,
                                       AddressFamily family, const CancellationToken* token) {
    Question question{Utf8ToWide(hostname), family};
    for (const std::string& server : servers) {
        // The slot is added first and then filled. A text that can't be parsed returns its failure
        // here, before any query starts.
        TARN_ASSIGN(question.servers.emplace_back(), ParseNameServer(server));
    }
    const AsyncFunctions dns;
    return dns.Available() ? AsyncQuery(dns, question, token) : BlockingQuery(question);
}

}  // namespace Tarn
