// Features that are rolled out to a percentage of the installs. An install draws a number per toggle once and keeps it
// in the host's data-store, so its answer changes only with the percentage. For the host's thread only.
#pragma once

#include <string>

#include "sdk/boundary/PluginConnection.h"

namespace Tarn::Client::QelPatch {

bool IsInRollout(const PluginConnection& host, const std::string& toggle, double percentage);

// The rollout of the game's patcher goes by the install's identifier, where the install has one.
void AdoptInstallIdentifier(const PluginConnection& host);

}  // namespace Tarn::Client::QelPatch
