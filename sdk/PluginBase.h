// Entry header.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/Logger.h"
#include "sdk/HostScheduler.h"
#include "sdk/PluginIdentity.h"
#include "sdk/PluginLogTarget.h"
#include "sdk/TelemetrySender.h"
#include "sdk/api/ApiRegistry.h"
#include "sdk/api/ManifestRecords.h"
#include "sdk/boundary/PluginConnection.h"
#include "sdk/events/ResourceObserver.h"
#include "sdk/events/ServiceProxy.h"

namespace Tarn {

// Logs the report of a failed assertion and ends the process at once, with a status other than 0.
[[noreturn]] void FatalStop(const char* assertionCode, const char* description = nullptr);

// The base of every plug-in. Its life is registration, the host's init entry and the host's shutdown entry, each of
// which calls one hook on the host's thread. The host's services can be used from Initialize to the end of Stop: those
// below, and the functions in sdk/remoting and sdk/events/ResourcePublishing.h, which take the plug-in.
class PluginBase : public PluginConnection {
public:
    ~PluginBase() override = default;

    // Declares an endpoint (see ApiRegistry.h) and gives it the plug-in's tags:
    //
    //     RegisterEndpoint(HostMethod::Put, "/lamps/v1/{id}", &Lamps::Switch, this)
    //         .AddPathArgument("id")
    //         .AddQueryArgument("on");
    template <class Callable>
    FunctionBuilder RegisterEndpoint(HostMethod method, std::string_view route, Callable callable) {
        return registry_.RegisterEndpoint(method, route, std::move(callable)).AddTagList(tags_);
    }
    template <class Signature, class Object>
    FunctionBuilder RegisterEndpoint(HostMethod method, std::string_view route, Signature Object::*member,
                                     std::type_identity_t<Object>* object) {
        return RegisterEndpoint(method, route, BindMember(member, object));
    }

    ApiRegistry& GetApiRegistry() { return registry_; }
    const BindingRegistry& GetBindingRegistry() const override { return registry_; }
    HostScheduler& GetScheduler() { return scheduler_; }
    ResourceObserver& GetResourceObserver() { return resources_; }
    ServiceProxy& GetServiceProxy() { return serviceProxy_; }
    const TelemetrySender& GetTelemetrySender() const { return telemetry_; }

    // These are set before RegisterEndpoints is called.
    const PluginNameRecord& GetNameRecord() const { return name_; }
    const std::string& GetNamePrefix() const { return namePrefix_; }  // for its type names: "QelPatch"
    const TagList& GetTags() const { return tags_; }

    // Fills the host's block and hands the plug-in over to the host, whose shutdown entry deletes it. When the host's
    // version is not one that the SDK can serve, it ends the process instead.
    friend void RegisterPlugin(std::unique_ptr<PluginBase> plugin, HostBlock& block, const char* shortName);

protected:
    PluginBase() = default;

    // Declares the plug-in's types, events and endpoints.
    virtual void RegisterEndpoints() {}
    // Returns whether the plug-in is ready.
    virtual bool Initialize() { return true; }
    // Ends the plug-in's own work and threads. The host may call it without having called Initialize.
    virtual void Stop() {}

private:
    struct LoggerReference {
        LoggerReference() { AddRefLogger(); }
        ~LoggerReference() { ReleaseLogger(); }
    };

    static bool InitializeWithHost(void* plugin, const HostApi* host);
    static void ShutdownPlugin(void* plugin);
    void StopAll();

    // First, so that whatever is destroyed below can still log.
    LoggerReference logger_;
    std::unique_ptr<PluginLogTarget> logTarget_;

    PluginApiVersion coreVersion_;
    PluginNameRecord name_;
    std::string namePrefix_;
    TagList tags_;
    ApiRegistry registry_;
    ManifestRecords manifest_;

    HostScheduler scheduler_{*this};
    HostEventSubscriptions events_{*this};
    ResourceObserver resources_{*this, events_};
    ServiceProxy serviceProxy_{*this};
    TelemetrySender telemetry_{*this};
};

}  // namespace Tarn
