#include "sdk/events/ServiceProxy.h"

#include "core/CheckedFormat.h"
#include "core/Logger.h"

namespace Tarn {
namespace {

constexpr uint32_t kServiceProxyEventFlag = 1;

std::string MethodKey(const PluginServiceProxyResponse& response) {
    return CheckedFormat("%1.%2", response.serviceName, response.methodName);
}

}  // namespace

void ServiceProxy::SubscribeServiceProxyEvents(HostEventSubscriptions& events) {
    const auto subscribe = [&](const char* name, Handler handler) {
        events.AddHostEventHandler(name, std::move(handler), kServiceProxyEventFlag);
    };
    subscribe(kServiceProxyUuidEvent, [this](const auto& response) { StoreResponse(response.uuid, response); });
    subscribe(kServiceProxyMethodEvent, [this](const auto& response) { StoreResponse(MethodKey(response), response); });
    subscribe(kServiceProxyAsyncEvent, [this](const auto& response) { HandleServiceProxyAsync(response); });
}

void ServiceProxy::AddPendingRequest(const std::string& key, Handler handler) {
    const std::lock_guard lock(mutex_);
    pendingRequests_[key] = std::move(handler);
}

void ServiceProxy::SetAsyncHandler(const std::string& key, Handler handler) {
    const std::lock_guard lock(mutex_);
    asyncHandlers_[key] = std::move(handler);
}

void ServiceProxy::Clear() {
    const std::lock_guard lock(mutex_);
    pendingRequests_.clear();
    asyncHandlers_.clear();
    receivedResponses_.clear();
}

void ServiceProxy::StoreResponse(const std::string& key, const PluginServiceProxyResponse& response) {
    const std::lock_guard lock(mutex_);
    receivedResponses_[key] = response;
    for (auto request = pendingRequests_.begin(); request != pendingRequests_.end(); ++request) {
        const auto received = receivedResponses_.extract(request->first);
        if (!received) continue;
        pendingRequests_.extract(request).mapped()(received.mapped());
        LogPrintf(LogLevel::Always, LogCategory::kDebug, "%s: Fulfilled service proxy request: %s",
                  plugin_.GetShortName().c_str(), received.key().c_str());
        return;
    }
}

void ServiceProxy::HandleServiceProxyAsync(const PluginServiceProxyResponse& response) {
    const std::string key = MethodKey(response);
    const std::lock_guard lock(mutex_);
    if (const auto found = asyncHandlers_.find(key); found != asyncHandlers_.end()) return found->second(response);
    LogPrintf(LogLevel::Error, LogCategory::kDebug,
              "%s: Could not find registered handler for async service proxy event %s", plugin_.GetShortName().c_str(),
              key.c_str());
}

}  // namespace Tarn
