#include "sdk/events/ResourceObserver.h"

#include <algorithm>

#include "sdk/events/ResourcePublishing.h"

namespace Tarn {
namespace {

constexpr uint32_t kResourceEventFlag = 0;

}  // namespace

bool MatchesResourcePattern(std::string_view pattern, std::string_view uri) {
    for (const char wanted : pattern) {
        if (uri.empty() || (wanted != '*' && wanted != uri.front())) return false;
        uri.remove_prefix(wanted == '*' ? std::min(uri.find('/'), uri.size()) : 1);
    }
    return uri.empty();
}

void ResourceObserver::ObserveResource(const std::string& uri, Handler handler) {
    if (uri.find('*') != uri.npos) {
        FileWildcardHandler(uri, std::move(handler));
        SubscribeResource(uri);
        return;
    }
    exactHandlers_[uri] = handler;
    SubscribeResource(uri);
    auto current = SendRemotingRequest<BindingValue>(plugin_, HostMethod::Get, uri);
    if (current) handler({uri, PluginResourceEventType::Create, *std::move(current)});
}

void ResourceObserver::FileWildcardHandler(const std::string& pattern, Handler handler) {
    const auto found = std::ranges::find(wildcardHandlers_, pattern, &WildcardHandler::pattern);
    if (found == wildcardHandlers_.end()) {
        wildcardHandlers_.push_back({pattern, std::move(handler)});
    } else {
        found->handler = std::move(handler);
    }
}

void ResourceObserver::SubscribeResource(const std::string& uri) {
    const std::string name = ResourceEventName(uri);
    if (++subscriptionCounts_[name] > 1) return;
    plugin_.CallHost(&CoreApi::startObservingResource, uri.c_str(), plugin_.GetConnectionHandle());
    events_.AddHostEventHandler<PluginResourceEvent>(
        name, [this](const PluginResourceEvent& event) { DispatchResourceEvent(event); }, kResourceEventFlag);
}

void ResourceObserver::UnsubscribeResource(const std::string& uri) {
    const std::string name = ResourceEventName(uri);
    const auto count = subscriptionCounts_.find(name);
    if (count == subscriptionCounts_.end() || --count->second > 0) return;
    subscriptionCounts_.erase(count);
    plugin_.CallHost(&CoreApi::stopObservingResource, uri.c_str(), plugin_.GetConnectionHandle());
    events_.Unsubscribe(name);
}

void ResourceObserver::ClearHandlers() {
    exactHandlers_.clear();
    wildcardHandlers_.clear();
}

void ResourceObserver::DispatchResourceEvent(const PluginResourceEvent& event) const {
    const std::string uri = event.uri.starts_with('/') ? event.uri : "/" + event.uri;

    // Copies, because a handler may change the tables.
    std::vector<Handler> handlers;
    if (const auto exact = exactHandlers_.find(uri); exact != exactHandlers_.end()) handlers.push_back(exact->second);
    for (const auto& [pattern, handler] : wildcardHandlers_) {
        if (MatchesResourcePattern(pattern, uri)) handlers.push_back(handler);
    }
    for (const Handler& handler : handlers) handler(event);
}

}  // namespace Tarn
