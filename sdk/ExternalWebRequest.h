// Entry header.
// Requests to outside servers, which the host makes on a plug-in's behalf.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sdk/boundary/HostViews.h"
#include "sdk/boundary/PluginConnection.h"

namespace Tarn {

struct ExternalWebRequestParams {
    HostMethod method = HostMethod::Get;
    std::string url;
    TextMap headers;  // the plug-in's user agent is added unless there is one
    std::string body;
    // Both mean something to the host alone.
    uint32_t option = 0;
    uint8_t flag = 1;
};

// The response's body is not kept.
struct ExternalWebResult {
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kFailed = 1;

    int32_t code = -1;  // kOk when a response arrived, whatever its status; else kFailed, or the host's -1 or 2
    uint32_t status = 0;
    std::string error;
    TextMap headers;
    HostWord hostWord = 0;
};

using ExternalWebCallback = std::function<void(const ExternalWebResult&)>;

// Both return at once. The callback runs later on the host's thread, unless the host abandons the request.
void ExternalWebRequest(const PluginConnection& plugin, const ExternalWebRequestParams& request,
                        ExternalWebCallback callback);
void SendExternalGetRequest(const PluginConnection& plugin, std::string url, ExternalWebCallback callback,
                            uint32_t option = 0, TextMap headers = {});

}  // namespace Tarn
