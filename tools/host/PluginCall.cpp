#include "tools/host/PluginCall.h"

#include <thread>

#include "sdk/boundary/HostResponses.h"
#include "sdk/boundary/HostValues.h"

namespace Tarn::StandIn {
namespace {

CallOutcome ReadOutcome(ReceivedResponse& response) {
    CallOutcome outcome{
        .status = response->status,
        .contentType = std::string(ViewOf(response->contentType)),
        .headers = HeaderMapOf(SpanOf(response->headers)),
    };
    BindingResult read = HostValueToValue(response->result.value, "response");
    if (response->result.error) read.SetError(response->result.error);
    if (response->readStream) {
        outcome.streamedBody = response.ReadStream([] { std::this_thread::yield(); });
        if (!outcome.streamedBody) read.SetError("Couldn't read the response's body");
    }

    if (read.IsOk()) {
        outcome.value = std::move(read.Value());
    } else {
        outcome.error = read.GetError();
    }
    return outcome;
}

}  // namespace

CallOutcome CallFunction(const HostFunction& function, const PluginCall& call) {
    HostArgumentList arguments;
    for (const auto& [name, value] : call.arguments) arguments.Append(name ? name->c_str() : nullptr, value, nullptr);
    const std::vector<HostHeader> headers = HostHeadersOf(call.headers);
    const HostRequest request{
        .method = call.method,
        .url = call.url.c_str(),
        .arguments = arguments.Get(),
        .userData = function.userData,
        .headers = HostArrayOf(headers),
        .contentType = call.contentType.c_str(),
        .body = call.body ? HostArrayOf(*call.body) : HostArray<const char>{},
        .userWord = call.userWord,
    };
    ReceivedResponse response;
    function.call(response.Get(), &request);
    return ReadOutcome(response);
}

}  // namespace Tarn::StandIn
