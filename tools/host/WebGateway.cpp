#include "tools/host/WebGateway.h"

namespace Tarn::StandIn {

void WebGateway::Accept(const ExternalWebRequestRecord& record, ExternalWebResponseRecord* response) {
    const ExternalWebRequestParams request{
        .method = record.method,
        .url = record.url,
        .headers = HeaderMapOf(SpanOf(record.headers)),
        .body = std::string(BytesOf(record.body)),
        .option = record.option,
        .flag = record.flag,
    };
    requests.Add(request);
    completions_.Add([this, request, response, complete = record.complete, context = record.context] {
        const WebAnswer reply = answer(request);
        const std::vector<HostHeader> headers = HostHeadersOf(reply.headers);
        *response = {reply.code, reply.status, HostArrayOf(headers), HostArrayOf(reply.body)};
        complete(context, response);
    });
}

void WebGateway::CompleteAll() {
    for (const auto& complete : completions_.Take()) complete();
}

}  // namespace Tarn::StandIn
