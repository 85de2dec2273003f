#pragma once

#include <functional>
#include <string>

#include "data/PatchDiskFileSystem.h"
#include "download/ResolverHolder.h"
#include "download/downloader/Downloader.h"
#include "plugin/PatchEventSender.h"
#include "plugin/PublishedRelease.h"
#include "plugin/settings/Deployment.h"
#include "sdk/PluginBase.h"

namespace Tarn::Client::QelPatch {

// How a check has ended that was neither cancelled nor overtaken by a change of region.
struct CheckOutcome {
    std::string url;
    bool downloaded = false;  // if so, a failure is that of reading the record
    Maybe<Api::PublishedReleaseResponse> record;
    DownloadStatistics statistics;
};

// Keeps the published release current, by downloading its record in the background. For the host's thread only.
class UpdateCheck {
public:
    struct Listener {
        std::function<void()> onActivity;                    // a check has started or ended
        std::function<void(const CheckOutcome&)> onOutcome;  // before the record is taken
        std::function<void()> onNewRelease;
    };

    // The settings, the release and the deployment must outlive it.
    UpdateCheck(PluginBase& host, const Settings& settings, PublishedRelease& release, const Deployment& deployment,
                const HttpHeaders& headers, PatchLogger logger, Listener listener);

    // Checks now, and then at the interval of the settings.
    void ScheduleCheckUpdate();
    // Does nothing while a check is running.
    void CheckForUpdates();

    // The host's wish to be kept informed. Stopping ends the repetition, but not a check that is running.
    void StartChecking();
    void StopChecking();
    bool IsCheckingActive() const { return checkingActive_; }

    bool IsRunning() const { return running_; }
    // Whether the last check that ended read a release record; false before the first has ended.
    bool HasLastSucceeded() const { return lastSucceeded_; }
    // In ISO 8601; empty before the first check has ended.
    const std::string& LastCheckTime() const { return lastCheckTime_; }

private:
    void OnPublishedRelease(const std::string& url, const Maybe<std::string>& body);
    void ReadRecord(CheckOutcome& outcome, const std::string& body);
    // Ends the check on the host's next turn, as one whose download failed, for a record that no request is to be
    // made for.
    void EndAtOnce(const std::string& url, const Failure& failure);

    PluginBase& host_;
    const Settings& settings_;
    PublishedRelease& release_;
    const Deployment& deployment_;
    const PatchLogger logger_;
    const Listener listener_;

    bool checkingActive_ = false;
    bool running_ = false;
    bool lastSucceeded_ = false;
    std::string lastCheckTime_;

    // Each uses those before it, and so is destroyed first.
    PatchDiskFileSystem fileSystem_;
    PatchEventSender eventSender_;
    ResolverHolder resolver_;
    Downloader downloader_;
};

}  // namespace Tarn::Client::QelPatch
