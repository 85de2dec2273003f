// Entry header.
// Both ends of a response record: filling one for the other side, and reading one that the other side has filled.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "sdk/HostAbi.h"
#include "sdk/binding/BindingRegistry.h"
#include "sdk/boundary/ApiCallResult.h"

namespace Tarn {

// Replaces the content of a record that is zeroed or was filled here before. The registry names enum values.
void FillHostResponse(HostResponse& response, ApiCallResult call, const BindingRegistry* registry);

// The deleter of such a record. It leaves the body stream to the release callback.
void FreeHostResponse(HostResponse* response);

// A zeroed record for the other side to fill, which is given back through that side's callbacks.
class ReceivedResponse {
public:
    ReceivedResponse() = default;
    ReceivedResponse(const ReceivedResponse&) = delete;
    ReceivedResponse& operator=(const ReceivedResponse&) = delete;
    ~ReceivedResponse();

    HostResponse* Get() { return &record_; }
    const HostResponse* operator->() const { return &record_; }

    // The whole streamed body, or nothing on a read error. Calls `wait` whenever the stream runs short before its end.
    std::optional<std::string> ReadStream(const std::function<void()>& wait);

private:
    HostResponse record_{};
};

}  // namespace Tarn
