#include "plugin/settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sdk/InstallSettings.h"
#include "sdk/PluginBase.h"

namespace Tarn::Client::QelPatch {
namespace {

constexpr const char* kChunkingPatcher = "chunking";
// Checks as often as this, from every install at once, are what a CDN bears at most.
constexpr double kShortestCheckIntervalSeconds = 1;

template <class T>
Maybe<T> Get(const PluginConnection& host, const std::string& url) {
    return SendRemotingRequest<T>(host, HostMethod::Get, url);
}

CommandLine ReadCommandLine(const PluginConnection& host) {
    auto arguments = Get<std::vector<std::string>>(host, "/tarnclient/command-line-args");
    if (!arguments) FatalStop("KVE-BABAC52F");
    return {*std::move(arguments)};
}

std::string ReadRegion(const PluginConnection& host) {
    if (const auto chosen = GetInstallSetting<std::string>(host, "patcher-region-override")) return *chosen;
    const auto regionLocale = Get<Api::RegionLocale>(host, kRegionLocaleUri);
    if (!regionLocale) FatalStop("KVE-BABAC52D");
    return regionLocale->region;
}

Api::PatcherRegionSettings ReadRegionSettings(const PluginConnection& host, const std::string& region) {
    const std::string url = "/data-store/v1/system-settings/region_data/" + region + "/patcher";
    return Get<Api::PatcherRegionSettings>(host, url).ValueOr();
}

}  // namespace

Settings::Settings(const PluginConnection& host)
    : host_(host),
      commandLine_(ReadCommandLine(host)),
      region_(ReadRegionSettings(host, ReadRegion(host))),
      system_(Get<Api::PatcherSettings>(host, "/data-store/v1/system-settings/patcher").ValueOr()),
      install_(GetInstallSetting<Api::PatcherInstallSettings>(host, "patcher").ValueOr()),
      installLocales_(install_.locales.begin(), install_.locales.end()) {}

bool Settings::IsChosenByRegion(Component component) const {
    return (component == Component::Client ? region_.client_patcher : region_.game_patcher) == kChunkingPatcher;
}

bool Settings::IsAllowedByInstall(Component component) const {
    const auto& choice = component == Component::Client ? install_.client_patcher : install_.game_patcher;
    return !choice || *choice == kChunkingPatcher;
}

std::string Settings::ReleaseRecordUrl() const {
    return CheckedFormat("%1/%2.json", system_.channel, region_.patchline);
}

double Settings::CheckIntervalSeconds() const {
    const double seconds = system_.product_refresh_period;
    if (!std::isfinite(seconds) || seconds <= 0) return Api::PatcherSettings().product_refresh_period;
    return std::max(seconds, kShortestCheckIntervalSeconds);
}

void Settings::WarnOfReplacedCheckInterval(const PatchLogger& logger) const {
    const double seconds = system_.product_refresh_period;
    const double interval = CheckIntervalSeconds();
    if (interval == seconds) return;
    if (interval == kShortestCheckIntervalSeconds) {
        return LogWithFields(logger, LogLevel::Warn, {},
                             "Checking for updates every {interval} s, as the product refresh period of {period} s is "
                             "shorter",
                             interval, seconds);
    }
    LogWithFields(logger, LogLevel::Warn, {},
                  "Checking for updates every {interval} s, as the product refresh period of {period} is no finite "
                  "positive number of seconds",
                  interval, seconds);
}

uint32_t Settings::MaxDownloadRate() const {
    constexpr uint64_t kBytesPerMegabit = 125'000;
    constexpr uint32_t kConnections = 8;
    const uint64_t total = install_.max_download_speed_mbps * kBytesPerMegabit;
    return static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max())) / kConnections;
}

void Settings::SetRegionLocale(Api::RegionLocale regionLocale) {
    regionLocale_ = std::move(regionLocale);
    installLocales_.insert(regionLocale_.locale);
    SetInstallSetting(host_, "patcher/locales", std::vector(installLocales_.begin(), installLocales_.end()));
}

void Settings::ReloadRegionSettings() { region_ = ReadRegionSettings(host_, regionLocale_.region); }

}  // namespace Tarn::Client::QelPatch
