#include "sdk/PluginBase.h"

#include "core/Process.h"
#include "core/Tracing.h"
#include "sdk/api/RouteTable.h"
#include "sdk/boundary/Guarded.h"

namespace Tarn {
namespace {

// Every plug-in links this file, so tracing starts when its library is loaded.
[[maybe_unused]] const bool kTracingStarted = (StartTracing(), true);

void RequireCompatibleHost(const PluginApiVersion& own, const PluginApiVersion& host, const char* shortName) {
    if (IsPluginApiCompatible(own, host)) return;
    const std::string message =
        CheckedFormat("%1 which supports plugin API %2 is not compatible with core's plugin API %3", shortName,
                      FormatPluginApiVersion(own), FormatPluginApiVersion(host));
    FatalStop("KVE-EECF0606", message.c_str());
}

}  // namespace

void FatalStop(const char* assertionCode, const char* description) {
    ReportAssertion(assertionCode, description);
    TerminateProcessNow();
}

void RegisterPlugin(std::unique_ptr<PluginBase> plugin, HostBlock& block, const char* shortName) {
    const PluginApiVersion own = OwnPluginApiVersion();
    plugin->coreVersion_ = {block.versionMajor, block.versionMinor, block.versionPatch};
    RequireCompatibleHost(own, plugin->coreVersion_, shortName);

    plugin->name_ = MakePluginNameRecord(shortName, {"backend"});
    plugin->tags_ = {"Plugins", "Plugin " + plugin->name_.shortName};
    plugin->namePrefix_ = RouteToFunctionName("", shortName);
    DeclareBuiltinTypes(plugin->registry_);
    plugin->RegisterEndpoints();
    plugin->manifest_ = BuildApiManifest(plugin->registry_);

    static constexpr PluginEntryTable kEntries{PluginBase::InitializeWithHost, PluginBase::ShutdownPlugin};
    block = {
        .versionMajor = own.versionMajor,
        .versionMinor = own.versionMinor,
        .versionPatch = own.versionPatch,
        .entries = &kEntries,
        .shortName = plugin->name_.shortName.c_str(),
        .manifest = &plugin->manifest_.manifest,
    };
    block.plugin = plugin.release();
}

bool PluginBase::InitializeWithHost(void* plugin, const HostApi* host) {
    auto& self = *static_cast<PluginBase*>(plugin);
    bool ready = false;
    RunGuarded("initialization", [&] {
        const std::string& name = self.name_.shortName;
        self.logTarget_ = InstallPluginLogTarget(*host->core);
        self.Connect(*host, name, CheckedFormat("TarnClient/%1 (%2)", FormatPluginApiVersion(self.coreVersion_), name));
        self.serviceProxy_.SubscribeServiceProxyEvents(self.events_);
        ready = self.Initialize();
    });
    return ready;
}

void PluginBase::ShutdownPlugin(void* plugin) {
    const std::unique_ptr<PluginBase> self(static_cast<PluginBase*>(plugin));
    RunGuarded("the stop hook", [&] { self->Stop(); });
    RunGuarded("shutdown", [&] { self->StopAll(); });
}

void PluginBase::StopAll() {
    events_.UnsubscribeAll();
    serviceProxy_.Clear();
    scheduler_.StopAllTimers();
    resources_.ClearHandlers();
}

}  // namespace Tarn
