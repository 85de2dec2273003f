// Which components the patcher looks after in this run. A component is available when its region and its install
// choose this patcher, and enabled when the command line doesn't forbid patching it.
#pragma once

#include <optional>

#include "core/PatchLogger.h"
#include "plugin/ApiTypes.h"
#include "plugin/Product.h"
#include "plugin/settings/Settings.h"
#include "sdk/PluginBase.h"

namespace Tarn::Client::QelPatch {

using Environment = Api::ChunkingPatcherEnvironment;

// Install settings: whether the component has left the legacy distribution system, and since when it has been
// available.
inline constexpr PerComponent<const char*> kMigratedKeys = {"patcher/client_migrated", "patcher/game_migrated"};
inline constexpr PerComponent<const char*> kMigratedTimeKeys = {"patcher/client_patcher_migrated_time",
                                                                "patcher/game_patcher_migrated_time"};

inline bool IsEnabled(const Environment& environment, Component component) {
    return component == Component::Client ? environment.client_patcher_enabled : environment.game_patcher_enabled;
}

inline bool IsAnyEnabled(const Environment& environment) {
    return environment.client_patcher_enabled || environment.game_patcher_enabled;
}

// Records the availability in the install settings, and reports by telemetry why a component is not enabled.
// There is no environment when the client has lost this patcher since the last run: the host is asked to restart, so
// that another can take over.
std::optional<Environment> EvaluateEnvironment(const PluginBase& host, const Settings& settings,
                                               const PatchLogger& logger);

}  // namespace Tarn::Client::QelPatch
