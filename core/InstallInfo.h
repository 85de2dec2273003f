// The directories that depend on how the process was started, not on any setting. All are UTF-8 with "/".
#pragma once

#include <optional>
#include <string>

namespace Tarn {

enum class InstallKind {
    LegacyDistribution,  // an install of the legacy distribution system
    LegacyLauncher,      // the folder of a legacy launcher, next to the game
    DeveloperBuild,      // a developer's build tree
    Other,               // anything else, the current client included
};

struct InstallInfo {
    std::string workingDirectory;  // empty when it cannot be read
    InstallKind kind = InstallKind::Other;
};

// Classifies a directory by the marker files and folders in and beside it.
InstallInfo DetectInstallKind(std::string workingDirectory);

// The process's own, detected on the first call from any thread; later changes of directory don't affect it.
const InstallInfo& GetInstallInfo();

std::string GetRootDirectory(const InstallInfo& info = GetInstallInfo());
// "Game" beside the working directory.
std::string GetGameRootDirectory(const InstallInfo& info = GetInstallInfo());
// The root's "/Logs/", after trying to create it. There is none when the working directory cannot be read.
std::optional<std::string> GetLogsDirectory(const InstallInfo& info = GetInstallInfo());

}  // namespace Tarn
