// Entry header.
// The records and events that the host shares with every plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/binding/BindingRegistry.h"

namespace Tarn {

enum class PluginManagerState : int32_t { NotReady, PluginsInitialized };
TARN_TYPE_KEY(PluginManagerState, 0xF4E3B901)

struct PluginManagerResource {
    PluginManagerState state{};
};
TARN_TYPE_KEY(PluginManagerResource, 0xFA58397C)

enum class ExternalPluginsAvailability : int32_t { NotAvailable, Preparing, Connected, Error };
TARN_TYPE_KEY(ExternalPluginsAvailability, 0xEEA3A090)

struct ExternalPluginsResource {
    ExternalPluginsAvailability state{};
    std::string errorString;
};
TARN_TYPE_KEY(ExternalPluginsResource, 0xAD29F121)

enum class PluginResourceEventType : int32_t { Create, Update, Delete };
TARN_TYPE_KEY(PluginResourceEventType, 0xDC24D2AD)

struct PluginResourceEvent {
    std::string uri;
    PluginResourceEventType eventType{};
    BindingValue data;
};
TARN_TYPE_KEY(PluginResourceEvent, 0xA54F35FD)

struct PluginRelayEvent {
    std::string clientId;
    std::string subtopic;
    std::string typeName;
    BindingValue body;
};
TARN_TYPE_KEY(PluginRelayEvent, 0x739F2EF4)

struct PluginRelayResponse {
    std::string typeName;
    BindingValue body;
};
TARN_TYPE_KEY(PluginRelayResponse, 0xF4476A4F)

struct PluginServiceProxyResponse {
    std::string uuid;
    std::string serviceName;
    std::string methodName;
    std::string payload;
    std::string status;
    std::string error;
};
TARN_TYPE_KEY(PluginServiceProxyResponse, 0x2C5E7588)

inline constexpr const char* kJsonApiEvent = "OnJsonApiEvent";
inline constexpr const char* kServiceProxyUuidEvent = "OnServiceProxyUuidEvent";
inline constexpr const char* kServiceProxyMethodEvent = "OnServiceProxyMethodEvent";
inline constexpr const char* kServiceProxyAsyncEvent = "OnServiceProxyAsyncEvent";

// The enumerator's name, or "Unknown".
const char* PluginResourceEventTypeName(PluginResourceEventType type);

void DeclareBuiltinTypes(BindingRegistry& registry);

}  // namespace Tarn
