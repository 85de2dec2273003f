/*
 * Passes events between a host and its plug-in and remembers what the plug-in published. Deliver
 * runs the subscribed callback before it returns, and Receive journals each event and files
 * resource changes by URI. No lock guards the maps.
 */
#include "tools/host/EventHub.h"

#include "sdk/boundary/HostValues.h"
#include "sdk/events/ResourcePublishing.h"

namespace Tarn::StandIn {

void EventHub::Deliver(const std::string& name, const BindingValue& payload) {
    const auto found = subscriptions_.find(name);
    if (found == subscriptions_.end()) return;
    // The event borrows the name, and its payload is freed right after the callback, so a callback
    // must copy what it keeps.
    HostEvent event{
        .name = name.c_str(), .payload = ValueToHostValue(payload, nullptr), .context = found->second.context};
    found->second.callback(&event);
    FreeHostValue(event.payload);
}

void EventHub::ChangeResource(const std::string& uri, PluginResourceEventType type, BindingValue data) {
    BindingValue payload;
    payload.GetOrAddField("uri").SetString(uri);
    payload.GetOrAddField("eventType").SetString(PluginResourceEventTypeName(type));
    payload.GetOrAddField("data") = std::move(data);
    Deliver(ResourceEventName(uri), payload);
}

std::vector<ResourceChange> EventHub::ChangesOf(std::string_view uri) const {
    const auto found = changes_.find(uri);
    return found == changes_.end() ? std::vector<ResourceChange>() : found->second;
}

BindingValue EventHub::Resource(std::string_view uri) const {
    const auto found = changes_.find(uri);
    // An entry is made only by the push_back in Receive, so a list that is found has a last
    // element.
    return found == changes_.end() ? BindingValue() : found->second.back().data;
}

void EventHub::ForgetHistory() {
    changes_.clear();
    received.Take();
}

void EventHub::Subscribe(const std::string& name, void (*callback)(const HostEvent*), void* context) {
    // A second subscription to the same name replaces the first.
    subscriptions_[name] = {callback, context};
}

void EventHub::Receive(const HostEvent& event) {
    const SentEvent sent{event.name, HostValueToValue(event.payload, "payload").Value()};
    received.Add(sent);
    // A change comes under its resource's own event name too.
    if (sent.name != kJsonApiEvent) return;

    const ResourceChange change{sent.payload.FindField("uri").ToText(), sent.payload.FindField("eventType").ToText(),
                                sent.payload.FindField("data")};
    // Stored before the callback runs, so a listener that calls Resource with this URI gets the
    // new data.
    changes_[change.uri].push_back(change);
    if (onResourceChange) onResourceChange(change);
}

}  // namespace Tarn::StandIn
