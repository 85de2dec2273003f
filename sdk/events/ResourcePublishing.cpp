#include "sdk/events/ResourcePublishing.h"

#include <algorithm>
#include <tuple>

#include "core/CheckedFormat.h"
#include "core/Ownership.h"
#include "core/Strings.h"
#include "sdk/boundary/HostValues.h"

namespace Tarn {

std::string ResourceEventName(std::string_view uri) {
    std::vector<std::string> segments = Tokenize(uri, "/");
    const size_t limit = !segments.empty() && segments.front() == "qel-platform-config" ? 5 : 3;
    segments.resize(std::min(limit, segments.size()));
    segments.insert(segments.begin(), kJsonApiEvent);
    return JoinStrings(segments, "_");
}

Maybe<void> SendHostEvent(const PluginConnection& plugin, const std::string& eventName,
                          const PluginResourceEvent& event, HostWord senderWord) {
    const BindingRegistry& registry = plugin.GetBindingRegistry();
    const BindingResult payload = NativeToValue(event, registry);
    if (!payload.IsOk()) return Failure::FromText(std::string(payload.GetError()));

    const std::string ownName = ResourceEventName(event.uri);
    HostEvent record{ownName.c_str(), ValueToHostValue(payload.Value(), &registry), senderWord};
    const ScopeExit freePayload([&] { FreeHostValue(record.payload); });
    plugin.CallHost(&CoreApi::sendEvent, &record);
    if (ownName != eventName) {
        record.name = eventName.c_str();
        plugin.CallHost(&CoreApi::sendEvent, &record);
    }
    return kSuccess;
}

void PublishResourceEvent(const PluginConnection& plugin, const PluginResourceEvent& event) {
    const std::string change = CheckedFormat("%1 %2", PluginResourceEventTypeName(event.eventType), event.uri);
    plugin.CallHost(&CoreApi::notifyResourceEvent, change.c_str(), plugin.GetConnectionHandle());
    std::ignore = SendHostEvent(plugin, kJsonApiEvent, event);
}

}  // namespace Tarn
