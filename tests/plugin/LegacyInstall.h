#pragma once

#include "plugin/MigrateSiloInstall.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {

// An install of the legacy distribution system, below a folder whose name is one of the migration's markers.
class LegacyInstall {
public:
    // Where the solution deploys to, below the legacy root.
    static inline const std::string kDeploy = "solutions/qel_game_client_sln/releases/0.0.1.7/deploy/";

    explicit LegacyInstall(const FileTree& files) { WriteTree(paths.legacyRoot, files); }

    Client::QelPatch::MigrationStatistics Migrate(
        const CancellationToken* token = nullptr,
        const Client::QelPatch::MigrationProgressCallback& onProgress = [](const auto&) {}) {
        return MigrateSiloInstall(paths, log.GetLogger(), token, onProgress);
    }

    const TempDirectory directory;
    const std::string root = directory / "deploy/managedfiles/Qelric";
    Client::QelPatch::MigrationPaths paths = {root + "/SILO", root + "/Game", root + "/Logs"};
    LogRecorder log;
};

}  // namespace Tarn::Testing
