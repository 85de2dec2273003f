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
// A root keeps its separator, without which "C:/" would be the current folder of drive C:.
std::string ToGameRoot(const std::string& typed) {
    std::string deployPath = IsAbsolutePath(typed) ? ReachablePath(typed).ValueOr(typed) : typed;
    std::ranges::replace(deployPath, '\\', '/');
    while (deployPath.ends_with('/') && !IsRootPath(deployPath)) deployPath.pop_back();
    return deployPath;
}

// The folder that the client logs to, unless that is outside the install and so not the plug-in's to clean.
std::string FindLogsDirectory(const InstallDirectories& directories) {
    const std::string clientRoot = GetRootDirectory(DetectInstallKind(directories.working));
    return JoinPath(clientRoot.starts_with(directories.install + '/') ? clientRoot : directories.install, "Logs");
}

// Why the path, in one reading (OneReading), is a root that holds far more than one product: "/" or a drive's root,
// the latter in the device form "//./C:/" too. Empty for any other path. A share's root is known by what it is, once
// it is there (SystemFolderReason).
std::string_view RootReason(std::string_view path) {
    if (path.find_first_not_of('/') == std::string_view::npos) return "it is the root of the file system";
    if (path.starts_with("//./")) path.remove_prefix(4);
    return IsRootPath(path) && StartsWithDrive(path) ? "it is the root of a drive" : "";
}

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
    directories.gameTyped = gameDeployPath;
    directories.logs = FindLogsDirectory(directories);
    return directories;
}

std::vector<std::string> InstallLayoutOf(Component component) {
    if (component == Component::Game) return {};
    return {kInstallLayoutNames.begin(), kInstallLayoutNames.end()};
}

Maybe<void> CheckInstallRoot(const std::string& root, const std::string& workingDirectory) {
    return CheckInstallRoot(root, workingDirectory, root);
}

Maybe<void> CheckInstallRoot(const std::string& root, const std::string& workingDirectory, const std::string& given) {
    if (root.empty())
        return MakeFailure("Invalid install root{path!}{cwd!}: the path is empty", given, workingDirectory);
    if (const Maybe<void> named = CheckAbsolutePath(given); !named) {
        return MakeFailure("Invalid install root {path}{cwd!}: {}", given, workingDirectory,
                           named.GetFailure().Message());
    }
    const std::string absolute = MakeAbsolutePath(root, workingDirectory);
    if (const std::string_view reason = RootReason(OneReading(absolute)); !reason.empty()) {
        return MakeFailure("Invalid install root {path}{cwd!}: {}, which holds far more than the product", given,
                           workingDirectory, reason);
    }
    if (const Maybe<std::string> reached = ReachablePath(absolute); !reached) {
        return MakeFailure("Invalid install root {path}{cwd!}: {}", given, workingDirectory,
                           reached.GetFailure().Message());
    }
    if (const std::string_view reason = SystemFolderReason(absolute); !reason.empty()) {
        return MakeFailure("Invalid install root {path}{cwd!}: {}, which holds far more than the product", given,
                           workingDirectory, reason);
    }
    return kSuccess;
}

Maybe<void> CheckComponentRoot(const InstallDirectories& directories, Component component) {
    const std::string& root = directories.Root(component);
    const bool typed = component == Component::Game && directories.gameTyped;
    return CheckInstallRoot(root, directories.working, typed ? *directories.gameTyped : root);
}

}  // namespace Tarn::Client::QelPatch
