#include "sdk/events/PluginTypes.h"

#include <array>

#include "core/EnumName.h"
#include "sdk/binding/TypeBuilder.h"

namespace Tarn {
namespace {

constexpr std::string_view kClientTag = "tnclient";

void DeclarePluginStates(BindingRegistry& registry) {
    BeginTypeRegistration<PluginManagerState>(registry, "PluginManagerState")
        .AddEnumValue("NotReady", PluginManagerState::NotReady)
        .AddEnumValue("PluginsInitialized", PluginManagerState::PluginsInitialized)
        .AddTag(kClientTag);
    BeginTypeRegistration<PluginManagerResource>(registry, "PluginManagerResource")
        .AddField("state", &PluginManagerResource::state)
        .AddTag(kClientTag);
    BeginTypeRegistration<ExternalPluginsAvailability>(registry, "ExternalPluginsAvailability")
        .AddEnumValue("NotAvailable", ExternalPluginsAvailability::NotAvailable)
        .AddEnumValue("Preparing", ExternalPluginsAvailability::Preparing)
        .AddEnumValue("Connected", ExternalPluginsAvailability::Connected)
        .AddEnumValue("Error", ExternalPluginsAvailability::Error);
    BeginTypeRegistration<ExternalPluginsResource>(registry, "ExternalPluginsResource")
        .AddField("state", &ExternalPluginsResource::state)
        .AddField("errorString", &ExternalPluginsResource::errorString);
}

void DeclarePayloads(BindingRegistry& registry) {
    BeginTypeRegistration<PluginResourceEventType>(registry, "PluginResourceEventType")
        .AddEnumValue("Create", PluginResourceEventType::Create)
        .AddEnumValue("Update", PluginResourceEventType::Update)
        .AddEnumValue("Delete", PluginResourceEventType::Delete)
        .AddTag(kClientTag);
    BeginTypeRegistration<PluginResourceEvent>(registry, "PluginResourceEvent")
        .AddField("uri", &PluginResourceEvent::uri)
        .AddField("eventType", &PluginResourceEvent::eventType)
        .AddField("data", &PluginResourceEvent::data)
        .AddTag(kClientTag);
    BeginTypeRegistration<PluginRelayEvent>(registry, "PluginRelayEvent")
        .AddField("clientId", &PluginRelayEvent::clientId)
        .AddField("subtopic", &PluginRelayEvent::subtopic)
        .AddField("typeName", &PluginRelayEvent::typeName)
        .AddField("body", &PluginRelayEvent::body)
        .AddTag(kClientTag);
    BeginTypeRegistration<PluginRelayResponse>(registry, "PluginRelayResponse")
        .AddField("typeName", &PluginRelayResponse::typeName)
        .AddField("body", &PluginRelayResponse::body)
        .AddTag(kClientTag);
    BeginTypeRegistration<PluginServiceProxyResponse>(registry, "PluginServiceProxyResponse")
        .AddField("uuid", &PluginServiceProxyResponse::uuid)
        .AddField("serviceName", &PluginServiceProxyResponse::serviceName)
        .AddField("methodName", &PluginServiceProxyResponse::methodName)
        .AddField("payload", &PluginServiceProxyResponse::payload)
        .AddField("status", &PluginServiceProxyResponse::status)
        .AddField("error", &PluginServiceProxyResponse::error)
        .AddTag(kClientTag);
}

template <class Payload>
void DeclareEvent(BindingRegistry& registry, std::string_view name, std::string_view description) {
    BeginEventRegistration<Payload>(registry, name).SetDescription(description).AddTag(kClientTag);
}

}  // namespace

const char* PluginResourceEventTypeName(PluginResourceEventType type) {
    return EnumName(type, std::array{"Create", "Update", "Delete"}, "Unknown");
}

void DeclareBuiltinTypes(BindingRegistry& registry) {
    DeclarePluginStates(registry);
    DeclarePayloads(registry);
    DeclareEvent<PluginResourceEvent>(registry, kJsonApiEvent, "Fired when a resource is changed.");
    DeclareEvent<PluginRelayEvent>(registry, "OnRelayEvent",
                                   "Fired when a message is received over the relay connection.");
    DeclareEvent<PluginServiceProxyResponse>(registry, kServiceProxyUuidEvent,
                                             "Fired when a uuid-based service proxy message is received.");
    DeclareEvent<PluginServiceProxyResponse>(registry, kServiceProxyMethodEvent,
                                             "Fired when a method-based service proxy message is received.");
    DeclareEvent<PluginServiceProxyResponse>(registry, kServiceProxyAsyncEvent,
                                             "Fired when an async service proxy message is received.");
}

}  // namespace Tarn
