#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plugin/settings/Settings.h"
#include "sdk/boundary/PluginConnection.h"

namespace Tarn::Client::QelPatch {

// Asks the host to restart its process after the delay.
void RequestRestart(const PluginConnection& host, int32_t delay);

// The running client cannot be replaced, so its update ends with bundles that the host applies at the next start. This
// decides when that is. For the host's thread only.
class SelfUpdate {
public:
    SelfUpdate(const PluginConnection& host, const Settings& settings, std::function<void()> onChange)
        : host_(host), settings_(settings), onChange_(std::move(onChange)) {}

    bool HasUpdatesOnRestart() const { return hasUpdatesOnRestart_; }
    bool WillRestartOnSelfUpdate() const { return forceRestart_ || restartRequested_; }

    void SetForceRestart(bool force);
    // The next update restarts the client without delay, whether restarts are forced or not.
    void RestartAfterNextUpdate();

    // Tells the host of a finished update, and returns whether it has asked for the restart.
    bool HandOver(const std::string& manifestUrl, const std::string& jobId);

private:
    const PluginConnection& host_;
    const Settings& settings_;
    const std::function<void()> onChange_;

    bool forceRestart_ = true;
    bool restartRequested_ = false;
    bool hasUpdatesOnRestart_ = false;
};

}  // namespace Tarn::Client::QelPatch
