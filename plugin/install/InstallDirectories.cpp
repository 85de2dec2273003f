#include "plugin/install/InstallDirectories.h"

#include <algorithm>

#include "core/Files.h"
#include "core/InstallInfo.h"
#include "core/Logger.h"
#include "core/Process.h"
#include "core/Strings.h"
#include "data/PatchDiskFileSystem.h"
#include "data/ReachablePath.h"
#include "plugin/SystemProbes.h"

namespace Tarn::Client::QelPatch {
namespace {

// The legacy distribution system runs the client from a folder far below the install.
std::string WithoutLegacyReleasePath(const std::string& directory) {
    const size_t found = FindNoCase(directory, "/silo/projects/qelric_client/releases/");
    return found == std::string::npos ? directory : NormalizePath(directory.substr(0, found + 1));
}

// The folder that the system reads in the path, which its plain-path calls reach too. A path that names no folder by
// itself, or that some calls would read otherwise or as a device, stays as given, for the check of the root to refuse.
std::string ToGameRoot(const std::string& typed) {
    std::string deployPath = IsAbsolutePath(typed) ? ReachablePath(typed).ValueOr(typed) : typed;
    std::ranges::replace(deployPath, '\\', '/');
    while (deployPath.ends_with('/')) deployPath.pop_back();
    return deployPath;
}

// The folder that the client logs to, unless that is outside the install and so not the plug-in's to clean.
std::string FindLogsDirectory(const InstallDirectories& directories) {
    const std::string clientRoot = GetRootDirectory(DetectInstallKind(directories.working));
    return JoinPath(clientRoot.starts_with(directories.install + '/') ? clientRoot : directories.install, "Logs");
}

bool IsDriveRoot(const std::string& path) { return IsRootPath(path) && path.size() >= 2 && path[1] == ':'; }

// In one spelling, whichever the path was given in: "\\?\C:\", "C:\PROGRA~1" and "C:\Program Files" are read as
// what they name.
std::string OneReading(const std::string& path) { return NormalizePath(SystemLongPath(path).ValueOr(path)); }

}  // namespace

InstallDirectories LocateInstall(const std::string& currentDirectory,
                                 const std::optional<std::string>& gameDeployPath) {
    InstallDirectories directories;
    directories.working = MakeAbsolutePath(".", currentDirectory);
    if (!PatchDiskFileSystem().PathExists(JoinPath(directories.working, kClientExecutable)).ValueOr(false)) {
        LogPrintf(LogLevel::Warn, LogCategory::kDebug, "Ignoring invalid working directory %s",
                  directories.working.c_str());
        directories.working = GetParentPath(GetExecutablePath());
    }
    directories.install = WithoutLegacyReleasePath(directories.working);
    directories.game = gameDeployPath ? ToGameRoot(*gameDeployPath) : JoinPath(directories.install, "Game");
    directories.logs = FindLogsDirectory(directories);
    return directories;
}

std::vector<std::string> InstallLayoutOf(Component component) {
    if (component == Component::Game) return {};
    return {kInstallLayoutNames.begin(), kInstallLayoutNames.end()};
}

Maybe<void> CheckInstallRoot(const std::string& root, const std::string& workingDirectory) {
    if (const Maybe<void> named = CheckAbsolutePath(root); !root.empty() && !named) {
        return MakeFailure("Invalid install root {path}{cwd!}: {}", root, workingDirectory,
                           named.GetFailure().Message());
    }
    const std::string absolute = MakeAbsolutePath(root, workingDirectory);
    const std::string path = absolute.empty() ? absolute : OneReading(absolute);
    if (path.empty() || path == "/" || IsDriveRoot(path)) {
        return MakeFailure("Invalid install root {path}{cwd!}", root, workingDirectory);
    }
    if (const Maybe<std::string> reached = ReachablePath(absolute); !reached) {
        return MakeFailure("Invalid install root {path}{cwd!}: {}", root, workingDirectory,
                           reached.GetFailure().Message());
    }
    if (IsSystemFolder(absolute)) return MakeFailure("Invalid install root {path}{cwd!}", root, workingDirectory);
    return kSuccess;
}

}  // namespace Tarn::Client::QelPatch
