#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "sdk/events/HostEventSubscriptions.h"
#include "sdk/events/PluginTypes.h"

namespace Tarn {

// Pairs the messages of the host's service proxy with those who wait for them. A key is a request's UUID, or
// "service.method". Any thread may file a handler; handlers run on the host's thread and must not call back in here.
class ServiceProxy {
public:
    using Handler = std::function<void(const PluginServiceProxyResponse&)>;

    explicit ServiceProxy(const PluginConnection& plugin) : plugin_(plugin) {}

    void SubscribeServiceProxyEvents(HostEventSubscriptions& events);

    // Waits for one response. Each arrival fulfils at most one request, be it with a response that came earlier.
    void AddPendingRequest(const std::string& key, Handler handler);
    // Receives every async message of that key.
    void SetAsyncHandler(const std::string& key, Handler handler);

    void Clear();

private:
    void StoreResponse(const std::string& key, const PluginServiceProxyResponse& response);
    void HandleServiceProxyAsync(const PluginServiceProxyResponse& response);

    const PluginConnection& plugin_;
    std::mutex mutex_;
    std::map<std::string, Handler> pendingRequests_;
    std::map<std::string, Handler> asyncHandlers_;
    std::map<std::string, PluginServiceProxyResponse> receivedResponses_;
};

}  // namespace Tarn
