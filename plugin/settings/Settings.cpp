#include "plugin/settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "sdk/InstallSettings.h"
#include "sdk/PluginBase.h"
#include "sdk/Remoting.h"
#include "sdk/binding/NumberText.h"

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

// The period as a number where it is a float or a text of one, as the record's conversion has it, but also where that
// refuses it: an infinity, or a text beyond what a double holds ("1e400"). None for a value of another kind.
std::optional<double> ReadRefreshPeriod(const BindingValue& value) {
    if (value.GetKind() == BindingValueKind::Float) return value.GetFloat();
    if (value.GetKind() != BindingValueKind::String) return std::nullopt;
    const std::optional<FloatText> number = ParseFloatText(value.GetString());
    if (!number) return std::nullopt;
    return number->value;
}

// The period is read apart, so that one which CheckIntervalSeconds replaces costs the record none of its other fields;
// every other field is read as the record's type has it.
Maybe<Api::PatcherSettings> ReadSystemSettings(const PluginConnection& host) {
    constexpr std::string_view kRefreshPeriod = "product_refresh_period";
    const std::string url = "/data-store/v1/system-settings/patcher";
    const RemotingRequest request{host, HostMethod::Get, url};
    TARN_ASSIGN(BindingValue value, request.Fetch());
    const std::optional<double> period = ReadRefreshPeriod(value.FindField(kRefreshPeriod));
    if (period) value.GetOrAddField(kRefreshPeriod).Reset();

    Maybe<Api::PatcherSettings> settings =
        ConvertToNative<Api::PatcherSettings>(std::move(value), kHostResultName, host.GetBindingRegistry());
    if (!settings) return request.ConversionFailure(settings.GetFailure().Message());
    if (period) settings->product_refresh_period = *period;
    return settings;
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
      system_(ReadSystemSettings(host)),
      install_(GetInstallSetting<Api::PatcherInstallSettings>(host, "patcher").ValueOr()),
      installLocales_(install_.locales.begin(), install_.locales.end()) {}

bool Settings::IsChosenByRegion(Component component) const {
    return (component == Component::Client ? region_.client_patcher : region_.game_patcher) == kChunkingPatcher;
}

bool Settings::IsAllowedByInstall(Component component) const {
    const auto& choice = component == Component::Client ? install_.client_patcher : install_.game_patcher;
    return !choice || *choice == kChunkingPatcher;
}

Maybe<std::string> Settings::ReleaseRecordUrl() const {
    if (!OfSystem().channel.empty()) return CheckedFormat("%1/%2.json", OfSystem().channel, region_.patchline);
    constexpr StaticText kNoChannel = "The host's system settings give no channel";
    if (system_) return Failure(FailureCode::InvalidArgument, kNoChannel);
    return AddFailureContext(Failure(system_.GetFailure()).WithCode(FailureCode::InvalidArgument), kNoChannel);
}

double Settings::CheckIntervalSeconds() const {
    const double seconds = OfSystem().product_refresh_period;
    if (!std::isfinite(seconds) || seconds <= 0) return Api::PatcherSettings().product_refresh_period;
    return std::max(seconds, kShortestCheckIntervalSeconds);
}

void Settings::WarnOfReplacedCheckInterval(const PatchLogger& logger) const {
    const double seconds = OfSystem().product_refresh_period;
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
