#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Maybe.h"
#include "data/Path.h"
#include "plugin/Product.h"

namespace Tarn::Client::QelPatch {

// Where the product is on disk.
struct InstallDirectories {
    std::string working;                   // that the client runs from
    std::string install;                   // the client's root, which also holds the records of both components
    std::string game;                      // the game's root
    std::optional<std::string> gameTyped;  // the game's root as the host's switch gave it, when it did
    std::string logs;                      // inside the install; it may not exist

    const std::string& Root(Component component) const { return component == Component::Client ? install : game; }
    std::string ManifestPath(Component component) const { return ComponentFile(component, ".manifest"); }
    std::string DatabasePath(Component component) const { return ComponentFile(component, ".db"); }
    std::string GameFile(const char* name) const { return game + '/' + name; }
    // Where a client update leaves its bundles for the host to apply.
    std::string SeedDirectory() const { return JoinPath(install, "Update"); }
    std::string ReleaseRecordPath() const { return JoinPath(install, "patchline.json"); }
    // The game writes this file when it finds itself damaged.
    std::string RepairMarkerPath() const { return JoinPath(install, "SOFT_REPAIR"); }

private:
    std::string ComponentFile(Component component, const char* extension) const {
        return JoinPath(install, kProductWords[component] + std::string(extension));
    }
};

// Finds the install from the current directory when the client is there, and otherwise from the running program.
InstallDirectories LocateInstall(const std::string& currentDirectory, const std::optional<std::string>& gameDeployPath);

// What updates and verifications leave alone in the component's root. The game's has nothing of the kind.
std::vector<std::string> InstallLayoutOf(Component component);

// Refuses a root that holds far more than the product, whose files an update or a clean-up would take for its own: the
// empty path, "/", the root of a drive, a volume or a share and each Program Files folder, by whatever spelling or link
// the path reaches it (IsSystemFolder). Also one that names no folder by itself (CheckAbsolutePath), and one that some
// calls would read as another folder, or as a device (ReachablePath).
// Fails naming the root, and saying why: that the path is empty, which root it is, which system folder it reaches or
// how it names no folder or another one.
Maybe<void> CheckInstallRoot(const std::string& root, const std::string& workingDirectory);
// The same, naming the root as `given`, which the host typed for it.
Maybe<void> CheckInstallRoot(const std::string& root, const std::string& workingDirectory, const std::string& given);
// The same for the component's root, as the host gave it.
Maybe<void> CheckComponentRoot(const InstallDirectories& directories, Component component);

}  // namespace Tarn::Client::QelPatch
