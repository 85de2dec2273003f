// What the plug-in expects to find when a host starts it.
#pragma once

#include <string>
#include <vector>

#include "core/Maybe.h"
#include "data/InstallLock.h"
#include "tools/host/StandInHost.h"

namespace Tarn::StandIn {

inline constexpr const char* kPatcherName = "qel-patch";
inline constexpr const char* kPatcherExport = "load_qel_patch";

// Both are relative to the install.
inline constexpr const char* kInstallSettingsFile = "Config/install-settings.json";
inline constexpr const char* kLogFile = "Logs/qel-host.log";
// A name that the client's updates leave alone.
inline constexpr const char* kLockFile = "lockfile";

struct PatcherSetup {
    std::string channel;  // the URL of the CDN
    std::string patchline = "live";
    std::string locale = "en_US";
    bool client = false;  // whether the client patcher runs too
    std::vector<std::string> switches;
};

// Holds the install, creating its directory when it is missing. Taken before anything else in the install changes and
// kept to the end of the run, it refuses a second run on the install at once, with FileLocked.
Maybe<InstallLock> HoldInstall(const std::string& directory);

// Makes the directory the working directory, and creates what it lacks of an install.
Maybe<void> EnterInstall(const std::string& directory);

HostOptions MakeHostOptions(const PatcherSetup& setup);

// Loads the install's settings, and adds those that turn the patchers on.
Maybe<void> ConfigurePatcher(StandInHost& host, const PatcherSetup& setup);

}  // namespace Tarn::StandIn
