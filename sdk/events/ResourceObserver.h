#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/events/HostEventSubscriptions.h"
#include "sdk/events/PluginTypes.h"

namespace Tarn {

// A star takes the rest of a segment: "/a/*" matches "/a/bc", but neither "/a/" nor "/a/b/c".
bool MatchesResourcePattern(std::string_view pattern, std::string_view uri);

// Follows the resources of the host and of other plug-ins. For the host's thread only.
class ResourceObserver {
public:
    using Handler = std::function<void(const PluginResourceEvent&)>;

    ResourceObserver(const PluginConnection& plugin, HostEventSubscriptions& events)
        : plugin_(plugin), events_(events) {}

    // Calls the handler on every change of the resource, or of those that match a pattern; it replaces an earlier
    // handler of that URI. A single resource is also read at once and, if it exists, reported as created.
    void ObserveResource(const std::string& uri, Handler handler);

    // URIs with the same event name share one subscription at the host, which lasts until they have all left.
    void SubscribeResource(const std::string& uri);
    void UnsubscribeResource(const std::string& uri);

    void ClearHandlers();

private:
    struct WildcardHandler {
        std::string pattern;
        Handler handler;
    };

    void FileWildcardHandler(const std::string& pattern, Handler handler);
    void DispatchResourceEvent(const PluginResourceEvent& event) const;

    const PluginConnection& plugin_;
    HostEventSubscriptions& events_;
    std::map<std::string, uint32_t> subscriptionCounts_;  // by event name
    std::map<std::string, Handler> exactHandlers_;
    std::vector<WildcardHandler> wildcardHandlers_;
};

}  // namespace Tarn
