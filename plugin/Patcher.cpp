/*
 * Decides when the installs are verified, when an update may start and what follows when it ends.
 * Start only schedules work and subscribes to the region; a later task verifies the installs and
 * marks them ready, which operations wait for. Comparing release ids sets the state that the start
 * methods read through NeedsUpdate. A completed operation is recorded or turned into a
 * notification, and then leads to the game's update or to another check. The callbacks wired in
 * the constructor bring the collaborators' events back to this class.
 */
#include "plugin/Patcher.h"

#include <thread>

#include "core/Files.h"
#include "core/Process.h"
#include "plugin/KillProcesses.h"
#include "plugin/settings/ProtectedHeaders.h"
#include "plugin/settings/Toggles.h"
#include "sdk/InstallSettings.h"

namespace Tarn::Client::QelPatch {
namespace {

using namespace std::chrono_literals;

// Verifying takes the disk and the host's thread, which the client's own start needs more.
constexpr auto kInitializeInstallsDelay = 10s;
constexpr double kLogCleanupIntervalSeconds = 3600;
// A toggle of the release record. It makes game operations log through retainedLog_, and it is a
// condition for DiagnosticStop.
constexpr const char* kVerboseToggle = "verbose";

// Nothing but names that didn't resolve, and then silence: the failure that the retained log is kept for.
bool IsUnexplainedStall(const CompletedOperation& operation) {
    // A timed-out operation with one failed lookup and no failed download qualifies. A single
    // failed download already explains the time-out and rules it out.
    const DownloadStatistics& statistics = operation.result.statistics;
    return operation.timedOut && statistics.downloadFailures.empty() && !statistics.nameResolutionFailures.empty();
}

// Blocks the calling thread for 3 s and then ends the whole process, so whatever the caller still
// has to do must come before the call.
[[noreturn]] void DiagnosticStop(const RetainedLog& log) {
    log.Dump();
    std::this_thread::sleep_for(3s);  // for the host to write it out
    TerminateProcessNow();
}

}  // namespace

// Members are initialized in the order of their declaration, and the initializers rely on it:
// directories_ and requestHeaders_ read settings_, and reporter_ takes release_ and installs_. The
// callbacks may name state_, which comes last, as long as no collaborator calls them from its own
// constructor.
Patcher::Patcher(PluginBase& host, const Deployment& deployment, Settings settings, Environment environment,
                 PatchLogger logger)
    : host_(host),
      environment_(std::move(environment)),
      logger_(std::move(logger)),
      settings_(std::move(settings)),
      directories_(LocateInstall(CurrentDirectoryPath(), settings_.GetCommandLine().Find("--game-deploy-path"))),
      requestHeaders_(DecryptHeaders(settings_.OfSystem().headers, deployment.headerKey, logger_)),
      telemetry_(host.GetTelemetrySender(), "silo__"),
      retainedLog_(logger_),
      release_(host, settings_, directories_.ReleaseRecordPath(), logger_),
      installs_(directories_, settings_, deployment, logger_),
      notifications_(host, installs_, logger_),
      selfUpdate_(host, settings_, [this] { state_.PublishStatus(); }),
      reporter_(host, telemetry_, deployment.beacon, {settings_, release_, installs_}, logger_),
      check_(host, settings_, release_, deployment, requestHeaders_, logger_,
             {.onActivity = [this] { state_.PublishProductState(); },
              .onOutcome = std::bind_front(&Reporter::ReportCheck, &reporter_),
              .onNewRelease = [this] { OnNewRelease(); }}),
      logCleanup_(directories_.logs, logger_, telemetry_),
      migration_(host, host.GetScheduler(), telemetry_, logger_,
                 {.onChanged = [this] { state_.PublishProductState(); }, .onFinished = [this] { OnMigrated(); }}),
      operations_(host, deployment, logger_,
                  {.onProgress = [this] { state_.PublishProductState(); },
                   .onComplete = std::bind_front(&Patcher::OnOperationComplete, this),
                   .afterResult = std::bind_front(&Reporter::ReportDownloads, &reporter_)}),
      state_(host, {environment_, release_, check_, installs_, migration_, operations_, notifications_, selfUpdate_}) {
    telemetry_.Add("patcher", "chunking");
}

// Start-up.

void Patcher::Start() {
    AdoptInstallIdentifier(host_);
    host_.GetResourceObserver().ObserveResource(kRegionLocaleUri,
                                                std::bind_front(&Patcher::OnRegionLocaleResource, this));
    ScheduleInitializeInstalls(SteadyNow() + kInitializeInstallsDelay);
    settings_.WarnOfReplacedCheckInterval(logger_);
    check_.ScheduleCheckUpdate();
}

void Patcher::OnUxChanged(const Api::UxResource& ux) {
    if (ux.visible) ScheduleInitializeInstalls(SteadyNow());
}

void Patcher::ScheduleInitializeInstalls(SteadyTime time) {
    // With every component disabled the task is never scheduled, so SetReady isn't reached through
    // it.
    if (!IsAnyEnabled(environment_)) return;
    host_.GetScheduler().ScheduleTask("qel-patch.initialize-installs",
                                      std::bind_front(&Patcher::InitializeInstalls, this), time);
}

void Patcher::InitializeInstalls() {
    // The delayed start and every visible window schedule this task. Only the first run gets past
    // this line, so the timer and the migration aren't started twice.
    if (installs_.IsReady()) return;
    // Must come before the verification, because CompareReleaseIds, which ends it, returns at once
    // while the installs aren't ready.
    installs_.SetReady();
    VerifyInstalls();
    if (check_.IsCheckingActive() && IsEnabled(environment_, Component::Game)) {
        migration_.StartSiloGameMigration(directories_);
    }

    host_.GetScheduler().StartTimer("qel-patch.log-cleanup", kLogCleanupIntervalSeconds,
                                    [this] { logCleanup_.Start(); });
    if (!migration_.IsRunning()) logCleanup_.Start();  // a migration trims the logs itself
}

void Patcher::OnMigrated() {
    VerifyInstalls(/*quietGame=*/true);  // its database cannot know the moved files yet
    check_.CheckForUpdates();
}

// Finding out what is needed.

void Patcher::OnStartCheckingRequest() {
    if (IsAnyEnabled(environment_)) check_.StartChecking();
}

void Patcher::OnDetectCorruptionRequest() {
    if (!installs_.IsReady() || !release_.IsKnown()) return;
    // Publishing is forced only when the detection returns true; otherwise the request leaves no
    // trace.
    if (installs_.DetectCorruption()) state_.PublishProductState(/*force=*/true);
}

// Verifies each enabled component, reports the damage found and then compares release ids. With
// quietGame the game is still verified, and only the report of its damage is left out.
void Patcher::VerifyInstalls(bool quietGame) {
    for (const Component component : kComponents) {
        if (!IsEnabled(environment_, component)) continue;
        const std::optional<Failure> damage = installs_.Verify(component);
        if (damage && !(quietGame && component == Component::Game)) reporter_.ReportDamage(component, *damage);
    }
    CompareReleaseIds();
}

void Patcher::CompareReleaseIds() {
    if (!installs_.IsReady()) return;
    // Covers both components, even a disabled one. NeedsUpdate filters by the environment later,
    // so a disabled component still starts no update.
    for (const Component component : kComponents) installs_.CompareReleaseId(component, release_.ReleaseId(component));
    installs_.DetectCorruption();
    state_.PublishProductState(/*force=*/installs_.IsGameCorrupted());
}

void Patcher::OnNewRelease() {
    CompareReleaseIds();
    state_.PublishStatus();
}

// Following the region and the locale.

void Patcher::OnRegionLocaleResource(const PluginResourceEvent& event) {
    Api::RegionLocale after;
    // Only a Delete without data stands for an empty region and locale. Any other event must
    // convert, and if it doesn't, the settings stay as they were.
    if (event.eventType != PluginResourceEventType::Delete || !event.data.IsEmpty()) {
        const auto converted = ConvertToNative<Api::RegionLocale>(event.data, "<value>", host_.GetBindingRegistry());
        if (!converted) return;
        after = *converted;
    }
    // A copy, taken before the new value is stored, so that the update below can still tell what
    // changed.
    const Api::RegionLocale before = settings_.GetRegionLocale();
    settings_.SetRegionLocale(after);
    // Other event types, such as the first Create, only store the value. They cause no
    // verification, check or telemetry here.
    if (event.eventType == PluginResourceEventType::Update) OnRegionLocaleUpdate(before, after);
}

void Patcher::OnRegionLocaleUpdate(const Api::RegionLocale& before, const Api::RegionLocale& after) {
    // A running operation is left alone. If the locale changed meanwhile, RecheckAfterOperation
    // makes up for the verification.
    if (!operations_.IsRunning()) VerifyInstalls();
    selfUpdate_.RestartAfterNextUpdate();

    const TelemetrySender& sender = host_.GetTelemetrySender();
    if (after.region != before.region) {
        LogWithFields(logger_, "Handling region change from {oldRegion} to {newRegion}", before.region, after.region);
        settings_.ReloadRegionSettings();
        // Must come before the check. Offer refuses a version that isn't higher than the one held,
        // so a record of version 40 from the old region would block version 12 of the new one.
        release_.Forget();
        check_.CheckForUpdates();
        sender.SendTelemetryEventAsync(
            "event", {{"event_name", "region_change"}, {"old_region", before.region}, {"new_region", after.region}});
    }
    if (after.locale != before.locale) {
        sender.SendTelemetryEventAsync(
            "event", {{"event_name", "locale_change"}, {"old_locale", before.locale}, {"new_locale", after.locale}});
    }
}

// Starting operations.

void Patcher::OnStartPatchingRequest() {
    if (!CanStartOperation()) return;
    host_.GetTelemetrySender().SendSliEventOnce(SliKind::Sli, "start_patching", SliSource::Client);
    // The client goes first, and OnOperationComplete starts the game's update after it. If neither
    // needs an update, the request becomes a check for a newer release.
    if (NeedsUpdate(Component::Client)) return StartClientUpdate();
    if (NeedsUpdate(Component::Game)) return StartGameUpdate(/*repair=*/false);
    check_.CheckForUpdates();
}

// Goes ahead even when the game is up to date, so it doesn't ask NeedsUpdate.
void Patcher::OnPartialRepairRequest() {
    if (IsEnabled(environment_, Component::Game) && CanStartOperation()) StartGameUpdate(/*repair=*/true);
}

// The release is unknown from Forget until the next accepted record, so a request right after a
// change of region is refused. Without a record, MakeTarget would get an empty manifest URL.
bool Patcher::CanStartOperation() const {
    return installs_.IsReady() && release_.IsKnown() && !operations_.IsRunning() && !migration_.IsRunning();
}

bool Patcher::NeedsUpdate(Component component) const {
    return IsEnabled(environment_, component) && installs_.Status(component).NeedsUpdate();
}

// Sets down the locale and the manifest URL of this moment. Both are needed again at completion,
// when the current ones may differ.
OperationTarget Patcher::MakeTarget(Component component, bool repair) const {
    return {.component = component,
            .directories = directories_,
            .manifestUrl = release_.ManifestUrl(component),
            .locale = settings_.GetRegionLocale().locale,
            .locales = settings_.InstallLocales(),
            .headers = requestHeaders_,
            .maxDownloadRate = settings_.MaxDownloadRate(),
            .repair = repair};
}

void Patcher::StartClientUpdate() {
    LogWithFields(logger_, "Starting client update");
    // No request asks for a repair of the client. A failed verification is what turns its update
    // into one.
    OperationTarget target = MakeTarget(Component::Client, installs_.Status(Component::Client).verificationFailed);
    target.initialInstall = GetInstallSetting(host_, "telemetry/fresh_installation").ValueOr().GetBool(true);
    operations_.Start(std::move(target), logger_);
}

void Patcher::StartGameUpdate(bool repair) {
    LogWithFields(logger_, "Starting game update");
    // Windows doesn't let a running executable be overwritten, so these processes are ended before
    // the operation starts. A failure is only logged, and the update goes on.
    const auto kill = [this](const char* executable, StaticText context) {
        Maybe<void> killed = KillGameProcesses(directories_.GameFile(executable), logger_,
                                               std::bind_front(&Reporter::ReportKilledProcess, &reporter_));
        if (!killed) LogFailureWarning(logger_, AddFailureContext(killed.GetFailure(), context));
    };
    kill(kGameExecutable, "Error killing game client processes");
    kill(kCrashHandlerExecutable, "Error killing game crash handler processes");

    OperationTarget target = MakeTarget(Component::Game, repair);
    // The folder is looked for before the operation starts, as the operation may create it. If the
    // lookup fails, the folder counts as missing and this as an initial install.
    target.initialInstall = !PatchDiskFileSystem().PathExists(directories_.game).ValueOr(false);
    // Only game operations use the retained log, and OnOperationComplete dumps or clears it.
    operations_.Start(std::move(target),
                      release_.GetToggle(kVerboseToggle, false) ? retainedLog_.GetLogger() : logger_);
}

// Completing operations.

void Patcher::OnOperationComplete(const CompletedOperation& operation) {
    const OperationTarget& target = operation.target;
    const Maybe<void>& outcome = operation.result.outcome;
    // Comes first, since DiagnosticStop below never returns.
    reporter_.ReportOperationOutcome(operation, operations_.WasStoppedForRestart());
    if (target.component == Component::Game) {
        if (!outcome && IsUnexplainedStall(operation) && release_.GetToggle(kVerboseToggle, false)) {
            DiagnosticStop(retainedLog_);
        }
        // Reached at every end of a game operation but the diagnostic stop, so the next one
        // doesn't add to old texts.
        retainedLog_.Clear();
    }

    if (outcome) {
        // The id comes from the URL that the operation ran with, not from release_. If release 8
        // appeared during an update to 7, the install is recorded as 7 and then compared with 8.
        installs_.RecordUpdate(target.component, ReleaseIdOfManifestUrl(target.manifestUrl));
        // A release that was published meanwhile is known already, and no later check would bring it up again.
        installs_.CompareReleaseId(target.component, release_.ReleaseId(target.component));
    } else {
        notifications_.Add(outcome.GetFailure(), target.component);
    }
    // Follows the recording and the notification, so that the published state can take both into
    // account.
    state_.PublishProductState();

    if (outcome && target.component == Component::Client) {
        // A true result ends the sequence here: neither the game's update nor another check may
        // follow.
        if (selfUpdate_.HandOver(target.manifestUrl, operation.result.jobId)) return;
        // An update can succeed although it was cancelled, when the cancellation came too late.
        // The game's update then doesn't follow, and only the recheck does.
        if (!stopping_ && !operation.cancelled && CanStartOperation() && NeedsUpdate(Component::Game)) {
            return StartGameUpdate(/*repair=*/false);
        }
    }
    if (!stopping_) RecheckAfterOperation(target);
}

void Patcher::RecheckAfterOperation(const OperationTarget& target) {
    if (target.locale != settings_.GetRegionLocale().locale && !operations_.IsRunning()) VerifyInstalls();
    check_.CheckForUpdates();
}

// Answers.

std::optional<Api::InstallPaths> Patcher::GetInstallLocation() const {
    // Asks for the game's patcher alone, as the paths are the game's. The notifications below need
    // just one enabled component.
    if (!environment_.game_patcher_available) return std::nullopt;
    return Api::InstallPaths{directories_.game, directories_.GameFile(kGameExecutable)};
}

std::optional<std::vector<Api::PatcherNotification>> Patcher::GetNotifications() const {
    if (!IsAnyEnabled(environment_)) return std::nullopt;
    return notifications_.All();
}

}  // namespace Tarn::Client::QelPatch
