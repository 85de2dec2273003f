#include "plugin/MigrationPlan.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "core/Strings.h"
#include "data/Path.h"
#include "plugin/LogFiles.h"
#include "plugin/Product.h"

namespace Tarn::Client::QelPatch {
namespace {

constexpr size_t kNotDeployed = std::string_view::npos;

constexpr const char* kSolutions = "solutions";
constexpr const char* kProjects = "projects";
constexpr std::string_view kGameProject = "qel_game_client";
constexpr std::array kRetiredProjects = {"qel_raz_client", "qel_launcher", "qel_patcher"};
constexpr std::array kLegacyLogFolders = {"game - e4x logs", "launcher logs", "baton logs", "patcher logs"};

bool IsOneOf(std::string_view name, const auto& names) {
    return std::ranges::any_of(names, [&](std::string_view candidate) { return EqualsNoCase(name, candidate); });
}

// The main project, or that of a locale.
bool IsGameProject(std::string_view name) {
    return name.starts_with(kGameProject) && (name == kGameProject || name[kGameProject.size()] == '_');
}

bool IsLink(const FileAttributes& attributes) { return attributes.IsSymlink() || attributes.isJunction; }

size_t FindEndOf(std::string_view path, std::string_view marker, size_t start = 0) {
    const size_t found = path.find(marker, start);
    return found == std::string_view::npos ? kNotDeployed : found + marker.size();
}

size_t FindInSolution(std::string_view path) { return FindEndOf(path, "/deploy/"); }

size_t FindInProject(std::string_view path) {
    if (const size_t deployed = FindInSolution(path); deployed != kNotDeployed) return deployed;
    const size_t version = FindEndOf(path, "/managedfiles/");
    return version == kNotDeployed ? kNotDeployed : FindEndOf(path, "/", version);
}

size_t FindNothing(std::string_view) { return kNotDeployed; }

}  // namespace

bool HasLegacyGame(PatchFileSystem& fileSystem, const std::string& legacyRoot) {
    return fileSystem.PathExists(JoinPath(legacyRoot, kSolutions, kSolutionNames.game)).ValueOr(false) ||
           fileSystem.PathExists(JoinPath(legacyRoot, kProjects, kGameProject)).ValueOr(false);
}

void MigrationPlanner::ScanSolution() {
    for (const std::string& name : ListLegacyFolders(kSolutions)) {
        if (EqualsNoCase(name, kSolutionNames.game)) ScanLegacyFolder(JoinPath(kSolutions, name), FindInSolution);
    }
}

void MigrationPlanner::ScanProjects() {
    for (const std::string& name : ListLegacyFolders(kProjects)) {
        if (IsGameProject(name)) ScanLegacyFolder(JoinPath(kProjects, name), FindInProject);
        if (IsOneOf(name, kRetiredProjects)) ScanLegacyFolder(JoinPath(kProjects, name), FindNothing);
    }
}

void MigrationPlanner::ScanLogs() {
    for (const std::string& name : ListFolders(paths_.logs)) ScanLogFolder(name);
}

MigrationPlan MigrationPlanner::TakePlan() {
    std::ranges::sort(plan_.moves, {}, [](const FileMove& move) { return std::tie(move.base, move.relative); });
    std::ranges::sort(plan_.directoriesToDelete, std::greater());
    return std::move(plan_);
}

std::vector<std::string> MigrationPlanner::ListFolders(const std::string& directory) const {
    return ListPlainDirectories(fileSystem_, directory, token_).ValueOr();
}

std::vector<std::string> MigrationPlanner::ListLegacyFolders(const std::string& parent) const {
    if (!IsPlainDirectory(fileSystem_.GetAttributes(paths_.legacyRoot).ValueOr())) return {};
    return ListFolders(JoinPath(paths_.legacyRoot, parent));
}

void MigrationPlanner::ScanLegacyFolder(const std::string& folder, DeployRule findDeployedPath) {
    const std::string root = JoinPath(paths_.legacyRoot, folder);
    const Maybe<DirectoryTree> tree = ListTreeWithoutLinks(fileSystem_, root, token_);
    if (!tree) return;

    for (const DirectoryEntry& file : tree->files) {
        NoteWriteTime(file.attributes);
        const std::string path = JoinPath(folder, file.path);
        // A link in the game's directory would lead later moves and updates out of it.
        const size_t deployed = IsLink(file.attributes) ? kNotDeployed : findDeployedPath(path);
        if (deployed == kNotDeployed) {
            plan_.filesToDelete.push_back(JoinPath(root, file.path));
            statistics_.legacyBytesToDelete += file.attributes.size;
        } else {
            plan_.moves.push_back({JoinPath(paths_.legacyRoot, path.substr(0, deployed - 1)), path.substr(deployed)});
            statistics_.bytesToMigrate += file.attributes.size;
        }
    }
    DeleteDirectories(root, tree->directories);
}

void MigrationPlanner::ScanLogFolder(const std::string& name) {
    const std::string root = JoinPath(paths_.logs, name);
    Maybe<DirectoryTree> tree = ListTreeWithoutLinks(fileSystem_, root, token_);
    if (!tree) return;
    for (const DirectoryEntry& file : tree->files) NoteWriteTime(file.attributes);

    const bool isLegacy = IsOneOf(name, kLegacyLogFolders);
    const LogSelection selection = ApplyLogBudget(std::move(tree->files), isLegacy ? LogBudget{0, 0} : LogBudget());
    for (const DirectoryEntry& file : selection.overBudget) {
        plan_.filesToDelete.push_back(JoinPath(root, file.path));
        statistics_.logBytesToDelete += file.attributes.size;
    }
    if (isLegacy) DeleteDirectories(root, tree->directories);
}

void MigrationPlanner::DeleteDirectories(const std::string& root, const std::vector<std::string>& directoriesBelow) {
    for (const std::string& directory : directoriesBelow) {
        plan_.directoriesToDelete.push_back(JoinPath(root, directory));
    }
    plan_.directoriesToDelete.push_back(root);
}

void MigrationPlanner::NoteWriteTime(const FileAttributes& attributes) {
    if (IsLink(attributes)) return;  // which has no time
    std::optional<uint64_t>& earliest = statistics_.earliestWriteTime;
    if (!earliest || attributes.lastWriteTime < *earliest) earliest = attributes.lastWriteTime;
}

}  // namespace Tarn::Client::QelPatch
