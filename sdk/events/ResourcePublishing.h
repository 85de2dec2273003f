// Entry header.
// Telling the host, and through it every observer, that one of the plug-in's resources has changed.
// For the host's thread only.
#pragma once

#include <string>
#include <string_view>

#include "core/Maybe.h"
#include "sdk/binding/NativeConversion.h"
#include "sdk/boundary/PluginConnection.h"
#include "sdk/events/PluginTypes.h"

namespace Tarn {

// The event that carries a resource's changes. Only the URI's first segments count, so neighbours share a name:
// "/qel-patch/v1/products/qelric/state" gives "OnJsonApiEvent_qel-patch_v1_products".
std::string ResourceEventName(std::string_view uri);

// Hands the event over under its resource's event name and, when that differs, again under the given one.
Maybe<void> SendHostEvent(const PluginConnection& plugin, const std::string& eventName,
                          const PluginResourceEvent& event, HostWord senderWord = 0);

void PublishResourceEvent(const PluginConnection& plugin, const PluginResourceEvent& event);

// A disengaged optional is published without data, and a value that cannot be converted not at all.
template <class T>
void PublishResource(const PluginConnection& plugin, PluginResourceEventType type, std::string uri, const T& value) {
    BindingResult data = NativeToValue(value, plugin.GetBindingRegistry());
    if (data.IsOk()) PublishResourceEvent(plugin, {std::move(uri), type, std::move(data.Value())});
}

}  // namespace Tarn
