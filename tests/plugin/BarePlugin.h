#pragma once

#include "plugin/api/RegisterApiTypes.h"
#include "tools/host/StandInHost.h"

namespace Tarn::Client::QelPatch {

// Connects a plug-in that has nothing but the API types, for testing one collaborator by itself. The host owns it.
inline PluginBase& ConnectBarePlugin(StandIn::StandInHost& host) {
    struct BarePlugin : PluginBase {
        void RegisterEndpoints() override { RegisterApiTypes(*this); }
    };
    auto plugin = std::make_unique<BarePlugin>();
    PluginBase& connected = *plugin;
    host.Register([&](HostBlock* block) { RegisterPlugin(std::move(plugin), *block, "qel-patch"); });
    host.Initialize();
    return connected;
}

}  // namespace Tarn::Client::QelPatch
