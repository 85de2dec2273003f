#include "plugin/UpdateCheck.h"

#include "download/downloader/Url.h"
#include "plugin/operation/RunUpdater.h"
#include "sdk/Remoting.h"

namespace Tarn::Client::QelPatch {
namespace {

constexpr const char* kCheckUpdate = "qel-patch.check-update";

// A check gives up soon, because the next one is never far.
DownloaderOptions MakeDownloaderOptions(const HttpHeaders& headers) {
    DownloaderOptions options = {.connectionCount = 1,
                                 .requestHeaders = headers,
                                 .maxRetries = 8,
                                 .retryBaseDelaySeconds = 0,
                                 .retryMaxDelaySeconds = 0};
    options.httpClientOptions.useBuiltinCaCertificates = true;
    return options;
}

// Fails, naming the URL, for a record with a manifest URL that no update may follow (CheckManifestUrl). The overrides
// in the install settings are the install's own, and may name what a record from a folder may.
Maybe<void> CheckReleaseUrls(const Api::PublishedReleaseResponse& record, bool fromServer,
                             const Api::PatcherInstallSettings& overrides, const Deployment& deployment) {
    for (const std::string* url : {&record.client_patch_url, &record.game_patch_url}) {
        if (!url->empty()) TARN_TRY(CheckManifestUrl(*url, fromServer, deployment));
    }
    for (const std::string* url : {&overrides.client_patch_url, &overrides.game_patch_url}) {
        if (!url->empty()) TARN_TRY(CheckManifestUrl(*url, false, deployment), "Error in the install's settings");
    }
    return kSuccess;
}

}  // namespace

UpdateCheck::UpdateCheck(PluginBase& host, const Settings& settings, PublishedRelease& release,
                         const Deployment& deployment, const HttpHeaders& headers, PatchLogger logger,
                         Listener listener)
    : host_(host),
      settings_(settings),
      release_(release),
      deployment_(deployment),
      logger_(std::move(logger)),
      listener_(std::move(listener)),
      eventSender_(logger_),
      resolver_(MakeResolverOptions(deployment), eventSender_.GetLogger()),
      downloader_(MakeDownloaderOptions(headers), eventSender_.GetLogger(),
                  std::bind_front(PatchDownloader::CreateClient, &fileSystem_),
                  std::bind_front(&ResolverHolder::ChooseAddress, &resolver_)) {}

void UpdateCheck::ScheduleCheckUpdate() {
    host_.GetScheduler().StartTimer(kCheckUpdate, settings_.CheckIntervalSeconds(), [this] { CheckForUpdates(); });
    CheckForUpdates();
}

void UpdateCheck::CheckForUpdates() {
    if (running_) return;
    running_ = true;
    listener_.onActivity();

    const Maybe<std::string> url = settings_.ReleaseRecordUrl();
    if (!url) return EndAtOnce("", url.GetFailure());
    if (IsServerUrl(*url)) {
        if (Maybe<void> reachable = CheckReachableUrl(*url); !reachable) return EndAtOnce(*url, reachable.GetFailure());
    }
    downloader_.QueueFileDownload(*url, nullptr).Then([this, url = *url](Maybe<std::string> body) {
        host_.GetScheduler().ScheduleTask(kCheckUpdate,
                                          [this, url, body = std::move(body)] { OnPublishedRelease(url, body); });
    });
}

void UpdateCheck::EndAtOnce(const std::string& url, const Failure& failure) {
    host_.GetScheduler().ScheduleTask(
        kCheckUpdate, [this, url, body = Maybe<std::string>(failure)] { OnPublishedRelease(url, body); });
}

void UpdateCheck::StartChecking() {
    checkingActive_ = true;
    ScheduleCheckUpdate();
}

void UpdateCheck::StopChecking() {
    host_.GetScheduler().StopTimer(kCheckUpdate);
    checkingActive_ = false;
}

void UpdateCheck::OnPublishedRelease(const std::string& url, const Maybe<std::string>& body) {
    CheckOutcome outcome = {url, body.Ok(), Failure(), eventSender_.ResetDownloadStatistics()};
    running_ = false;
    // The region has changed meanwhile, and this is the answer for the old one.
    if (url != settings_.ReleaseRecordUrl().ValueOr("")) return CheckForUpdates();

    lastCheckTime_ = FormatIso8601UtcNow();
    if (body) {
        ReadRecord(outcome, *body);
    } else if (!IsCancelled(body.GetFailure())) {
        lastSucceeded_ = false;
        outcome.record = body.GetFailure();
        listener_.onOutcome(outcome);
        LogFailureError(logger_, AddFailureContext(Failure(body.GetFailure()),
                                                   "Error getting published release information from CDN"));
    }
    // Last, or the host would see the end of the check with the verdict of the one before.
    listener_.onActivity();
}

void UpdateCheck::ReadRecord(CheckOutcome& outcome, const std::string& body) {
    Maybe<Api::PublishedReleaseResponse>& record = outcome.record;
    record = DeserializeJsonText<Api::PublishedReleaseResponse>(body, host_.GetBindingRegistry());
    if (!record) {
        AddFailureContext(record.GetFailure(), "Error parsing published release information: {body}", body);
    } else if (Maybe<void> urls =
                   CheckReleaseUrls(*record, !IsLocalUrl(outcome.url), settings_.OfInstall(), deployment_);
               !urls) {
        // Before any request to them: a record from a server must not send the install to its disk or to a share.
        record = AddFailureContext(urls.GetFailure(), "Error in published release information");
    }
    lastSucceeded_ = record.Ok();
    listener_.onOutcome(outcome);

    if (!record) return LogFailureError(logger_, record.GetFailure());
    if (release_.Offer(*std::move(record), body)) listener_.onNewRelease();
}

}  // namespace Tarn::Client::QelPatch
