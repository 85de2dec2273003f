#include "plugin/settings/Environment.h"

#include "core/Clock.h"
#include "core/Strings.h"
#include "plugin/operation/SelfUpdate.h"
#include "sdk/InstallSettings.h"

namespace Tarn::Client::QelPatch {
namespace {

constexpr PerComponent<const char*> kAvailableKeys = {"patcher/client_patcher_available",
                                                      "patcher/game_patcher_available"};
constexpr PerComponent<const char*> kDisabledEvents = {"client_patcher_disabled", "game_patcher_disabled"};

struct Verdict {
    bool available = true;
    const char* reason = nullptr;  // the first that keeps the component from being enabled

    bool IsEnabled() const { return !reason; }
    const char* Describe() const { return IsEnabled() ? "enabled" : "disabled"; }

    void Disable(const char* why) {
        if (!reason) reason = why;
    }
    void Withdraw(const char* why) {
        available = false;
        Disable(why);
    }
};

void RecordAvailability(const PluginConnection& host, Component component, bool available) {
    SetInstallSetting(host, kAvailableKeys[component], available);
    if (!available) {
        SetInstallSetting(host, kMigratedKeys[component], false);
    } else if (GetInstallSetting(host, kMigratedTimeKeys[component]).ValueOr().Count() == 0) {
        SetInstallSetting(host, kMigratedTimeKeys[component], FormatIso8601UtcNow());
    }
}

void ApplySwitches(const CommandLine& commandLine, const PatchLogger& logger, PerComponent<Verdict>& verdicts) {
    if (commandLine.Has("--allow-multiple-clients") || commandLine.Has("--disable-patching")) {
        LogWithFields(logger, "Patching is disabled");
        verdicts.client.Disable("commandline");
        verdicts.game.Disable("commandline");
    }
    if (commandLine.Has("--disable-self-update")) {
        LogWithFields(logger, "Self-updates are disabled");
        verdicts.client.Disable("commandline");
    }
}

void ReportDisabled(const PluginBase& host, Component component, const char* reason, const CommandLine& commandLine) {
    host.GetTelemetrySender().SendTelemetryEventAsync("event",
                                                      {{"event_name", kDisabledEvents[component]},
                                                       {"reason", reason},
                                                       {"command_line", JoinStrings(commandLine.arguments, " ")}});
}

}  // namespace

std::optional<Environment> EvaluateEnvironment(const PluginBase& host, const Settings& settings,
                                               const PatchLogger& logger) {
    PerComponent<Verdict> verdicts;
    for (const Component component : kComponents) {
        if (!settings.IsChosenByRegion(component)) verdicts[component].Withdraw("unavailable");
        if (!settings.IsAllowedByInstall(component)) verdicts[component].Withdraw("disabled");
        RecordAvailability(host, component, verdicts[component].available);
    }
    if (settings.OfInstall().client_patcher_available && !verdicts.client.available) {
        RequestRestart(host, 0);
        return std::nullopt;
    }
    if (!GetInstallSetting(host, kMigratedKeys.client).ValueOr().GetBool()) verdicts.client.Withdraw("unmigrated");
    ApplySwitches(settings.GetCommandLine(), logger, verdicts);
    LogWithFields(logger, "Chunking patcher is {} for client and {} for game", verdicts.client.Describe(),
                  verdicts.game.Describe());

    Environment environment = {.client_patcher_available = verdicts.client.available,
                               .client_patcher_enabled = verdicts.client.IsEnabled(),
                               .game_patcher_available = verdicts.game.available,
                               .game_patcher_enabled = verdicts.game.IsEnabled()};
    for (const Component component : kComponents) {
        const Verdict& verdict = verdicts[component];
        if (verdict.available) environment.components.emplace_back(kSolutionNames[component]);
        if (!verdict.IsEnabled()) ReportDisabled(host, component, verdict.reason, settings.GetCommandLine());
    }
    return environment;
}

}  // namespace Tarn::Client::QelPatch
