#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "sdk/Remoting.h"
#include "sdk/boundary/PluginConnection.h"

namespace Tarn {

// The named events that a plug-in receives from the host, with one handler each. For the host's thread only.
class HostEventSubscriptions {
public:
    explicit HostEventSubscriptions(const PluginConnection& plugin) : plugin_(plugin) {}

    // Replaces the name's handler. An event whose payload is no Payload is dropped. The flag is for the host to read.
    template <class Payload>
    void AddHostEventHandler(const std::string& name, std::function<void(const Payload&)> handler, uint32_t flag) {
        const auto convert = [this, handler = std::move(handler)](const BindingResult& payload) {
            const auto native = ConvertToNative<Payload>(payload, kHostResultName, plugin_.GetBindingRegistry());
            if (native) handler(*native);
        };
        Subscribe(name, convert, flag);
    }

    void Unsubscribe(const std::string& name);
    void UnsubscribeAll();

private:
    using Handler = std::function<void(const BindingResult&)>;

    static void HandleHostEvent(const HostEvent* event);
    void Subscribe(const std::string& name, Handler handler, uint32_t flag);

    const PluginConnection& plugin_;
    std::map<std::string, std::shared_ptr<Handler>, std::less<>> handlers_;
};

}  // namespace Tarn
