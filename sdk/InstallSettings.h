// Entry header.
// The settings that the host's data-store keeps per install. Keys go into the request's path as they are.
#pragma once

#include <string>

#include "sdk/Remoting.h"

namespace Tarn {

inline std::string InstallSettingUrl(const std::string& key) { return "/data-store/v1/install-settings/" + key; }

// Fails when the setting is not set, or is no T.
template <class T = BindingValue>
Maybe<T> GetInstallSetting(const PluginConnection& plugin, const std::string& key) {
    return SendRemotingRequest<T>(plugin, HostMethod::Get, InstallSettingUrl(key));
}

// Takes a BindingValue or any other native type, and returns whether the host stored it.
template <class T>
bool SetInstallSetting(const PluginConnection& plugin, const std::string& key, const T& value) {
    return SendRemotingCommand(plugin, HostMethod::Post, InstallSettingUrl(key), value).Ok();
}

}  // namespace Tarn
