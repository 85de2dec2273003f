#include "sdk/ExternalWebRequest.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/CheckedFormat.h"
#include "core/Strings.h"
#include "sdk/boundary/Guarded.h"
#include "sdk/boundary/HostMethod.h"

namespace Tarn {
namespace {

// Belongs to the host from the send to the completion, so that the host never fills a record that is gone.
struct PendingRequest {
    ExternalWebCallback callback;
    std::string description;
    ExternalWebResponseRecord response{};
};

int32_t MapExternalWebResultCode(int32_t code) { return code >= -1 && code <= 2 ? code : ExternalWebResult::kFailed; }

ExternalWebResult ConvertExternalResponse(const ExternalWebResponseRecord& response, const std::string& description) {
    ExternalWebResult result{MapExternalWebResultCode(response.code)};
    if (result.code != ExternalWebResult::kOk) {
        result.error = BytesOf(response.body);
        return result;
    }
    result.status = response.status;
    result.hostWord = response.hostWord;
    result.headers = HeaderMapOf(SpanOf(response.headers));
    if (response.headers.count != 0 && !response.headers.data) {
        result.code = ExternalWebResult::kFailed;
        result.error = CheckedFormat("Error converting response for %1: headers was null", description);
    }
    return result;
}

void ExternalRequestComplete(void* context, ExternalWebResponseRecord* response) {
    const std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(context));
    if (!response) return;
    RunGuarded("the completion of a web request",
               [&] { pending->callback(ConvertExternalResponse(*response, pending->description)); });
    if (response->release) response->release(response);
}

}  // namespace

void ExternalWebRequest(const PluginConnection& plugin, const ExternalWebRequestParams& request,
                        ExternalWebCallback callback) {
    constexpr const char* kUserAgent = "user-agent";
    std::vector<HostHeader> headers = HostHeadersOf(request.headers);
    if (std::ranges::none_of(request.headers, [](const auto& pair) { return EqualsNoCase(pair.first, kUserAgent); })) {
        headers.insert(headers.begin(), {kUserAgent, plugin.GetUserAgent().c_str()});
    }

    auto* const pending =
        new PendingRequest{std::move(callback), CheckedFormat("%1 %2", HttpMethodName(request.method), request.url)};
    const ExternalWebRequestRecord record{
        .method = ToHostMethod(request.method),
        .url = request.url.c_str(),
        .headers = HostArrayOf(headers),
        .body = HostArrayOf(request.body),
        .option = request.option,
        .flag = request.flag,
        .complete = ExternalRequestComplete,
        .context = pending,
    };
    plugin.CallHost(&CoreApi::sendExternalWebRequest, &pending->response, &record);
}

void SendExternalGetRequest(const PluginConnection& plugin, std::string url, ExternalWebCallback callback,
                            uint32_t option, TextMap headers) {
    ExternalWebRequest(plugin, {.url = std::move(url), .headers = std::move(headers), .option = option},
                       std::move(callback));
}

}  // namespace Tarn
