// Decides what becomes of each file of a legacy install, and changes nothing. Below the legacy root:
//
//   solutions/qel_game_client_sln/.../deploy/PATH               moves to PATH in the game's directory
//   projects/qel_game_client[_*]/.../deploy/PATH                the same
//   projects/qel_game_client[_*]/.../managedfiles/VERSION/PATH  the same
//   the rest of those folders, and three retired projects       are deleted
//
// Nothing in a plan is reached through a link or a junction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/PatchFileSystem.h"
#include "plugin/MigrationRecords.h"

namespace Tarn::Client::QelPatch {

// Whether the legacy root holds the game's solution or its main project.
bool HasLegacyGame(PatchFileSystem& fileSystem, const std::string& legacyRoot);

struct FileMove {
    std::string base;
    std::string relative;  // below the base, and then below the game's directory
};

struct MigrationPlan {
    std::vector<FileMove> moves;  // of several with one relative path, the first is the one to keep
    std::vector<std::string> filesToDelete;
    std::vector<std::string> directoriesToDelete;  // each after those inside it
};

// Each scan adds to the plan and to the statistics. A folder that cannot be listed is left out, as is everything once
// the token is set.
class MigrationPlanner {
public:
    MigrationPlanner(PatchFileSystem& fileSystem, const MigrationPaths& paths, const CancellationToken* token,
                     MigrationStatistics& statistics)
        : fileSystem_(fileSystem), paths_(paths), token_(token), statistics_(statistics) {}

    void ScanSolution();
    void ScanProjects();
    // Legacy log folders go whole, and the others are brought within the log budget.
    void ScanLogs();

    MigrationPlan TakePlan();

private:
    // Where the deployed path begins in a path below the legacy root, or npos for a file that is not deployed.
    using DeployRule = size_t (*)(std::string_view path);

    // The names of the directories in a directory.
    std::vector<std::string> ListFolders(const std::string& directory) const;
    // The same for a folder of the legacy root.
    std::vector<std::string> ListLegacyFolders(const std::string& parent) const;

    void ScanLegacyFolder(const std::string& folder, DeployRule findDeployedPath);
    void ScanLogFolder(const std::string& name);
    void DeleteDirectories(const std::string& root, const std::vector<std::string>& directoriesBelow);
    void NoteWriteTime(const FileAttributes& attributes);

    PatchFileSystem& fileSystem_;
    const MigrationPaths& paths_;
    const CancellationToken* const token_;
    MigrationStatistics& statistics_;
    MigrationPlan plan_;
};

}  // namespace Tarn::Client::QelPatch
