#include "plugin/operation/SelfUpdate.h"

#include <tuple>
#include <utility>

#include "sdk/Remoting.h"

namespace Tarn::Client::QelPatch {

void RequestRestart(const PluginConnection& host, int32_t delay) {
    std::ignore = SendRemotingCommand(host, HostMethod::Post, "/process-control/v1/process/restart", delay);
}

void SelfUpdate::SetForceRestart(bool force) {
    forceRestart_ = force;
    onChange_();
}

void SelfUpdate::RestartAfterNextUpdate() {
    restartRequested_ = true;
    onChange_();
}

bool SelfUpdate::HandOver(const std::string& manifestUrl, const std::string& jobId) {
    const bool restartNow = std::exchange(restartRequested_, false);
    hasUpdatesOnRestart_ = true;
    onChange_();

    std::ignore = SendRemotingCommand(host_, HostMethod::Put, "/tarnclient/v1/self-update-info", manifestUrl, jobId);
    if (!restartNow && !forceRestart_) return false;
    RequestRestart(host_, restartNow ? 0 : settings_.OfSystem().self_update.restart_delay);
    return true;
}

}  // namespace Tarn::Client::QelPatch
