#include "sdk/Remoting.h"

#include "sdk/HostScheduler.h"
#include "sdk/boundary/HostMethod.h"
#include "sdk/boundary/HostResponses.h"
#include "sdk/boundary/HostValues.h"

namespace Tarn {
namespace {

constexpr uint32_t kBadRequest = 400;

Failure RequestFailure(const RemotingRequest& request, uint32_t status, StaticText format, std::string_view error) {
    return MakeFailure(static_cast<FailureCode>(status), format, HttpMethodName(request.method), request.url, error);
}

Maybe<void> Exchange(const RemotingRequest& request, ReceivedResponse& response) {
    HostArgumentList arguments;
    for (const BindingResult& argument : request.arguments) {
        if (!argument.IsOk()) {
            return RequestFailure(request, kBadRequest,
                                  "Request not sent: Error converting parameters for {method} {url}: {error}",
                                  argument.GetError());
        }
        arguments.Append(nullptr, argument.Value(), &request.plugin.GetBindingRegistry());
    }

    const HostRequest record{
        .method = ToHostMethod(request.method),
        .url = request.url.c_str(),
        .arguments = arguments.Get(),
        .userWord = request.plugin.GetConnectionHandle(),
    };
    request.plugin.CallHost(&CoreApi::sendRequest, response.Get(), &record);
    if (!response->result.error) return kSuccess;
    return RequestFailure(request, response->status, "Error response for {method} {url}: {error}",
                          response->result.error);
}

BindingResult ReadStreamedResponse(const PluginConnection& plugin, ReceivedResponse& response) {
    const std::optional<std::string> body = response.ReadStream([&] { YieldToHost(plugin); });
    return body ? ParseJsonText(*body) : BindingResult::Error("Stream read error");
}

}  // namespace

Maybe<void> RemotingRequest::Send() const {
    ReceivedResponse response;
    return Exchange(*this, response);
}

Maybe<BindingValue> RemotingRequest::Fetch() const {
    ReceivedResponse response;
    TARN_TRY(Exchange(*this, response));

    const bool streamed = response->readStream != nullptr;
    BindingResult read =
        streamed ? ReadStreamedResponse(plugin, response) : HostValueToValue(response->result.value, kHostResultName);
    if (read.IsOk()) return std::move(read.Value());
    if (!streamed) return ConversionFailure(read.GetError());
    return RequestFailure(*this, 0, "Error reading streamed response for {method} {url}: {error}", read.GetError());
}

Failure RemotingRequest::ConversionFailure(std::string_view error) const {
    return RequestFailure(*this, 0, "Error converting response for {method} {url}: {error}", error);
}

}  // namespace Tarn
