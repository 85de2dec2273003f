#include <memory>

#include "core/Bytes.h"
#include "core/HttpText.h"
#include "core/Ownership.h"
#include "core/WaitableResult.h"
#include "download/DohAnswer.h"
#include "download/HttpClient.h"
#include "download/Lookups.h"

namespace Tarn {
namespace {

constexpr uint32_t kConnectTimeoutSeconds = 5;
// The size of the largest DNS message. Real answers have a few hundred bytes.
constexpr size_t kMaxAnswerSize = 64 * kKiB;

// One question put to several endpoints. The requests' callbacks share it, and they all run on the client's thread.
struct Race {
    DnsRecordType type;
    size_t unanswered;
    WaitableResult<AddressList> result;

    // The first result that is set stands.
    void OnAnswer(const HttpResponse& response, std::string_view body) {
        AddressList addresses = response.success ? ParseDohAnswer(body, type).ValueOr() : AddressList();
        // Any other text would end up in a connection's list of fixed addresses, and spoil it for every host.
        std::erase_if(addresses, std::not_fn(IsAddressText));
        if (--unanswered == 0 || !addresses.empty()) result.SetValue(std::move(addresses));
    }
};

HttpRequest MakeRequest(std::string url, std::shared_ptr<Race> race) {
    const auto body = std::make_shared<std::string>();
    return {
        .method = "GET",
        .url = std::move(url),
        .headers = {{"accept", "application/dns-json"}},
        .onData = [body](std::string_view data, bool&) { return body->append(data).size() <= kMaxAnswerSize; },
        .onComplete = [body, race = std::move(race)](const HttpResponse& response) { race->OnAnswer(response, *body); },
        .connectTimeoutSeconds = kConnectTimeoutSeconds,
    };
}

Maybe<AddressList> DohQuery(HttpClient& http, const std::string& hostname, const std::vector<std::string>& urls,
                            DnsRecordType type, const CancellationToken* token) {
    if (urls.empty()) return AddressList();
    const auto race = std::make_shared<Race>(Race{type, urls.size()});

    std::vector<uint64_t> requestIds;
    const ScopeExit cancelTheRest([&] {
        for (const uint64_t id : requestIds) http.CancelRequest(id);
    });
    for (const std::string& url : urls) {
        std::string query = CheckedFormat("%1?name=%2&type=%3", url, UrlEncode(hostname, true),
                                          type == DnsRecordType::A ? "A" : "AAAA");
        requestIds.push_back(http.SendRequest(MakeRequest(std::move(query), race)).requestId);
    }
    // Needs no deadline: each request ends by its own time-outs.
    return race->result.Wait(token);
}

}  // namespace

Maybe<AddressList> DohLookup(HttpClient* http, const std::string& hostname, const std::vector<std::string>& urls,
                             const CancellationToken* token) {
    if (!http) return Failure(FailureCode::InvalidArgument, "Argument http can't be null");
    return LookUpBothFamilies(
        token, [&](AddressFamily family) { return DohQuery(*http, hostname, urls, RecordTypeOf(family), token); });
}

}  // namespace Tarn
