#pragma once

#include <optional>

#include "plugin/Notifications.h"
#include "plugin/SiloMigration.h"
#include "plugin/UpdateCheck.h"
#include "plugin/operation/OperationRunner.h"
#include "plugin/operation/SelfUpdate.h"
#include "plugin/settings/Environment.h"

namespace Tarn::Client::QelPatch {

inline constexpr const char* kProductStateUri = "/qel-patch/v1/products/qelric/state";
inline constexpr const char* kStatusUri = "/qel-patch/v1/status";

// Shows the host what the patcher is doing. It only reads its sources, and keeps nothing. For the host's thread only.
class StatePublisher {
public:
    struct Sources {
        const Environment& environment;
        const PublishedRelease& release;
        const UpdateCheck& check;
        const Installs& installs;
        const SiloMigration& migration;
        const OperationRunner& operations;
        const Notifications& notifications;
        const SelfUpdate& selfUpdate;
    };

    StatePublisher(const PluginConnection& host, const Sources& sources) : host_(host), sources_(sources) {}

    // None while no component is enabled.
    std::optional<Api::ProductState> BuildProductState() const;
    // Unless it is forced, only while the host has asked for checking.
    void PublishProductState(bool force = false) const;

    // None while the client's patcher is not available.
    std::optional<Api::PatcherStatus> BuildStatus() const;
    void PublishStatus() const;

private:
    Api::ComponentState BuildComponentState(Component component) const;
    // Only where the last check has read a release, and the install was found to be that release.
    bool IsUpToDate(Component component) const;

    const PluginConnection& host_;
    const Sources sources_;
};

}  // namespace Tarn::Client::QelPatch
