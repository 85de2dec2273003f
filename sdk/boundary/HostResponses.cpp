#include "sdk/boundary/HostResponses.h"

#include <array>

#include "sdk/boundary/Guarded.h"
#include "sdk/boundary/HostValues.h"

namespace Tarn {
namespace {

constexpr uint32_t kLastResponseKind = 3;
constexpr uint32_t kStreamPieceSize = 4096;

bool ReadResponseStream(void* stream, char* buffer, uint32_t* count, uint8_t* more) {
    std::optional<ResponseBodyStream::Piece> piece;
    RunGuarded("a response stream", [&] { piece = static_cast<ResponseBodyStream*>(stream)->Read({buffer, *count}); });
    *count = piece ? piece->count : 0;
    *more = piece && piece->more;
    return piece.has_value();
}

void ReleaseResponseStream(void* stream) { delete static_cast<ResponseBodyStream*>(stream); }

void FillHeaders(HostResponse& response, const TextMap& headers) {
    if (headers.empty()) return;
    response.headers = AllocateHostArray<HostHeader>(headers.size());
    HostHeader* next = response.headers.data;
    for (const auto& [name, value] : headers) {
        next->name = CopyHostText(name);
        next++->value = CopyHostText(value);
    }
}

}  // namespace

void FillHostResponse(HostResponse& response, ApiCallResult call, const BindingRegistry* registry) {
    FreeHostResponse(&response);
    response.deleter = FreeHostResponse;
    if (call.result.IsOk()) {
        response.result.value = ValueToHostValue(call.result.Value(), registry);
    } else {
        response.result = {.error = CopyHostText(call.result.GetError()), .ownsError = 1};
    }

    ResponseDetails& details = call.details;
    response.flag = details.flag;
    response.kind = details.kind <= kLastResponseKind ? details.kind : 0;
    response.status = details.status;
    response.contentType = details.contentType[0] == '\0' ? "" : CopyHostText(details.contentType);
    FillHeaders(response, details.headers);

    if (details.stream && call.result.IsOk()) {
        response.streamSize = details.stream->Size();
        response.readStream = ReadResponseStream;
        response.releaseStream = ReleaseResponseStream;
        response.stream = details.stream.release();
    }
}

void FreeHostResponse(HostResponse* response) {
    FreeHostValue(response->result.value);
    if (response->result.ownsError) FreeHostMemory(response->result.error);
    if (!ViewOf(response->contentType).empty()) FreeHostMemory(response->contentType);
    for (const HostHeader& header : SpanOf(response->headers)) {
        FreeHostMemory(header.name);
        FreeHostMemory(header.value);
    }
    FreeHostMemory(response->headers.data);
    *response = {};
}

ReceivedResponse::~ReceivedResponse() {
    if (record_.readStream && record_.releaseStream) record_.releaseStream(record_.stream);
    if (record_.deleter) record_.deleter(&record_);
}

std::optional<std::string> ReceivedResponse::ReadStream(const std::function<void()>& wait) {
    std::string body;
    std::array<char, kStreamPieceSize> buffer;
    for (uint8_t more = 1; more;) {
        uint32_t count = buffer.size();
        if (!record_.readStream(record_.stream, buffer.data(), &count, &more) || count > buffer.size()) return {};
        body.append(buffer.data(), count);
        if (more && count < buffer.size()) wait();
    }
    return body;
}

}  // namespace Tarn
