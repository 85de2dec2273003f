#include "TarnPatching/Update/plan/SourceFiles.h"

#include <map>

#include "TarnPatching/Data/fs/InstallPaths.h"
#include "TarnPatching/Data/fs/PatchFileSystem.h"
#include "TarnPatching/Data/release/PathId.h"

namespace Tarn {
namespace {

bool StaysInInstall(const FileRecord& row, const InstallSelection& selection) {
    const auto found = selection.installFiles.find(row.pathId);
    return found != selection.installFiles.end() && IsSymlink(*found->second) == !row.symlink.empty();
}

void PlanDeletions(const std::map<std::string, uint64_t>& pathsToDelete, const InstallSelection& selection,
                   UpdatePlan& plan) {
    PathSet directories;
    for (const auto& [path, pathId] : pathsToDelete) {
        plan.filesToDelete.push_back(pathId);
        for (std::string_view parent = ParentInInstall(path); !parent.empty(); parent = ParentInInstall(parent)) {
            if (selection.installDirectories.contains(PathIdHash(parent)) || !directories.emplace(parent).second) break;
        }
    }
    plan.directoriesToDelete.assign(directories.rbegin(), directories.rend());
}

Maybe<void> EnumerateDatabaseFiles(PatchDatabase& database, const InstallSelection& selection, InstallSources& sources,
                                   UpdatePlan& plan) {
    std::map<std::string, uint64_t> pathsToDelete;
    const auto classify = [&](const FileRecord& row) -> Maybe<void> {
        if (StaysInInstall(row, selection)) {
            const bool executable = (row.permissions & kExecutablePermission) != 0;
            sources.sourceFiles[row.pathId] = {.size = row.size, .symlink = row.symlink, .executable = executable};
        } else {
            pathsToDelete.emplace(row.path, row.pathId);
        }
        return kSuccess;
    };
    TARN_TRY(database.ForEachFile(classify), "Error enumerating files");
    PlanDeletions(pathsToDelete, selection, plan);
    return kSuccess;
}

Maybe<void> EnumerateDatabaseChunks(PatchDatabase& database, InstallSources& sources) {
    return database.ForEachChunk([&](const ChunkRecord& row) -> Maybe<void> {
        sources.databaseChunkIds.push_back(row.id);
        if (const auto source = sources.sourceFiles.find(row.pathId); source != sources.sourceFiles.end()) {
            source->second.chunks.push_back({row.offset, row.id});
        }
        return kSuccess;
    });
}

}  // namespace

Maybe<InstallSources> FindSourceFiles(PatchDatabase& database, const InstallSelection& selection, UpdatePlan& plan) {
    InstallSources sources;
    TARN_TRY(EnumerateDatabaseFiles(database, selection, sources, plan));
    TARN_TRY(EnumerateDatabaseChunks(database, sources), "Error enumerating chunks");
    return sources;
}

}  // namespace Tarn
