#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/HostAbi.h"
#include "sdk/binding/BindingValue.h"
#include "sdk/events/PluginTypes.h"
#include "tools/host/Journal.h"

namespace Tarn::StandIn {

struct SentEvent {
    std::string name;
    BindingValue payload;
};

struct ResourceChange {
    std::string uri;
    std::string type;  // "Create", "Update" or "Delete"
    BindingValue data;
};

// Carries events both ways between the host and its plug-in. For the host's thread only.
class EventHub {
public:
    // Both reach the plug-in at once, if it has subscribed.
    void Deliver(const std::string& name, const BindingValue& payload);
    void ChangeResource(const std::string& uri, PluginResourceEventType type, BindingValue data);

    // What the plug-in has published under the URI, oldest first.
    std::vector<ResourceChange> ChangesOf(std::string_view uri) const;
    // The data of the last of those; empty when there is none.
    BindingValue Resource(std::string_view uri) const;
    // Drops the changes and the events received, which would grow without end in a host that runs for long.
    void ForgetHistory();

    // The plug-in's side.
    void Subscribe(const std::string& name, void (*callback)(const HostEvent*), void* context);
    void Unsubscribe(const std::string& name) { subscriptions_.erase(name); }
    void UnsubscribeAll() { subscriptions_.clear(); }
    void Receive(const HostEvent& event);

    Journal<SentEvent> received;
    // Called once for each change that the plug-in publishes.
    std::function<void(const ResourceChange&)> onResourceChange;

private:
    struct Subscription {
        void (*callback)(const HostEvent*);
        void* context;
    };

    std::map<std::string, Subscription> subscriptions_;
    std::map<std::string, std::vector<ResourceChange>, std::less<>> changes_;
};

}  // namespace Tarn::StandIn
