#pragma once

#include <cstdint>
#include <string>

#include "core/PatchLogger.h"
#include "plugin/ApiTypes.h"
#include "plugin/Product.h"
#include "plugin/settings/CommandLine.h"
#include "sdk/boundary/PluginConnection.h"
#include "update/UpdateEngine.h"

namespace Tarn::Client::QelPatch {

inline constexpr const char* kRegionLocaleUri = "/tarnclient/region-locale";

// How the host has configured the patcher. For the host's thread only.
class Settings {
public:
    // Reads everything from the host. A record that cannot be read is empty; without the command line or a region
    // there is no way to know what to install, and the process ends.
    explicit Settings(const PluginConnection& host);

    const CommandLine& GetCommandLine() const { return commandLine_; }
    // The record's defaults where it couldn't be read.
    const Api::PatcherSettings& OfSystem() const { return system_ ? *system_ : kDefaultSystemSettings; }
    const Api::PatcherRegionSettings& OfRegion() const { return region_; }
    // As they were at start-up.
    const Api::PatcherInstallSettings& OfInstall() const { return install_; }

    // Whether the region chooses this patcher for the component, and whether the install has no objection.
    bool IsChosenByRegion(Component component) const;
    bool IsAllowedByInstall(Component component) const;

    // CHANNEL/PATCHLINE.json. Fails, with the reason, where the system settings give no channel: nothing is to be read
    // then, and without one the URL would name a file at the root of the disk.
    Maybe<std::string> ReleaseRecordUrl() const;
    // The setting's period between update checks, within what a CDN bears: 1 s for a shorter one, and 30 s for one
    // that is no finite positive number.
    double CheckIntervalSeconds() const;
    // Warns of a period that CheckIntervalSeconds doesn't take as it stands.
    void WarnOfReplacedCheckInterval(const PatchLogger& logger) const;
    // In bytes per second on each of an operation's connections; 0 for no limit.
    uint32_t MaxDownloadRate() const;

    // Empty until it has been set.
    const Api::RegionLocale& GetRegionLocale() const { return regionLocale_; }
    // Every locale that the install has ever been used with.
    const TagNames& InstallLocales() const { return installLocales_; }
    // Also adds the locale to those of the install, for good.
    void SetRegionLocale(Api::RegionLocale regionLocale);
    // Reads the settings of the region that was set last.
    void ReloadRegionSettings();

private:
    static inline const Api::PatcherSettings kDefaultSystemSettings;

    const PluginConnection& host_;
    CommandLine commandLine_;
    Api::PatcherRegionSettings region_;
    Maybe<Api::PatcherSettings> system_;  // or why it couldn't be read
    Api::PatcherInstallSettings install_;
    Api::RegionLocale regionLocale_;
    TagNames installLocales_;
};

}  // namespace Tarn::Client::QelPatch
