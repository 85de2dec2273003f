#include "plugin/MigrateSiloInstall.h"

#include <tuple>
#include <unordered_set>

#include "core/Clock.h"
#include "data/PatchDiskFileSystem.h"
#include "data/Path.h"
#include "plugin/MigrationPlan.h"
#include "plugin/MoveFileReplacing.h"

namespace Tarn::Client::QelPatch {
namespace {

// The state of one run.
class Migrator {
public:
    Migrator(const MigrationPaths& paths, const PatchLogger& logger, const CancellationToken* token,
             const MigrationProgressCallback& onProgress)
        : paths_(paths), logger_(logger), token_(token), onProgress_(onProgress) {}

    MigrationStatistics Run() {
        const SteadyTime start = SteadyNow();
        Execute(Plan());
        statistics_.durations.total = SecondsSince(start);
        return statistics_;
    }

private:
    MigrationPlan Plan() {
        MigrationPlanner planner(fileSystem_, paths_, token_, statistics_);
        RunStage(statistics_.durations.solutionsScan, [&] { planner.ScanSolution(); });
        RunStage(statistics_.durations.projectsScan, [&] { planner.ScanProjects(); });
        RunStage(statistics_.durations.logsScan, [&] { planner.ScanLogs(); });
        return planner.TakePlan();
    }

    void Execute(const MigrationPlan& plan) {
        progress_.movesPlanned = plan.moves.size();
        progress_.deletionsPlanned = plan.filesToDelete.size() + plan.directoriesToDelete.size();

        MigrationStatistics::Durations& durations = statistics_.durations;
        RunSteps(durations.moves, plan.moves, &Migrator::MigrateFile, progress_.movesDone);
        RunSteps(durations.fileDeletions, plan.filesToDelete, &Migrator::DeleteLegacyFile, progress_.deletionsDone);
        RunSteps(durations.directoryDeletions, plan.directoriesToDelete, &Migrator::DeleteLegacyDirectory,
                 progress_.deletionsDone);
        if (IsCancelled(token_)) return;

        statistics_.finished = progress_.finished = true;
        onProgress_(progress_);
    }

    void RunStage(double& seconds, const std::function<void()>& stage) {
        if (IsCancelled(token_)) return;
        const SteadyTime start = SteadyNow();
        stage();
        seconds = SecondsSince(start);
    }

    template <class Item>
    void RunSteps(double& seconds, const std::vector<Item>& items, void (Migrator::*step)(const Item&),
                  uint64_t& done) {
        RunStage(seconds, [&] {
            for (const Item& item : items) {
                if (IsCancelled(token_)) return;
                (this->*step)(item);
                ++done;
                onProgress_(progress_);
            }
        });
    }

    void MigrateFile(const FileMove& move) {
        const std::string source = JoinPath(move.base, move.relative);
        if (migrated_.contains(move.relative)) {
            LogWithFields(logger_, "Deleting already migrated file {filename}", source);
            std::ignore = fileSystem_.DeletePath(source);
            ++statistics_.filesDeleted;
            ++statistics_.duplicatesDeleted;
            return;
        }

        const std::string target = JoinPath(paths_.game, move.relative);
        LogWithFields(logger_, "Migrating file {source} -> {target}", source, target);
        std::ignore = fileSystem_.CreateDirectories(GetParentPath(target));  // if it matters, the move fails
        if (Maybe<void> moved = MoveFileReplacing(source, target); !moved) {
            LogFailureWarning(logger_,
                              AddFailureContext(moved.GetFailure(), "Failed to migrate file {filename}", source));
            KeepDirectoriesAbove(source);
            ++statistics_.failedMoves;
            return;
        }
        migrated_.insert(move.relative);
        ++statistics_.filesMoved;
    }

    void KeepDirectoriesAbove(const std::string& path) {
        std::string directory = GetParentPath(path);
        while (keptDirectories_.insert(directory).second) directory = GetParentPath(directory);
    }

    void DeleteLegacyFile(const std::string& path) {
        LogWithFields(logger_, "Deleting file {filename}", path);
        std::ignore = fileSystem_.DeletePath(path);
        ++statistics_.filesDeleted;
    }

    void DeleteLegacyDirectory(const std::string& path) {
        if (keptDirectories_.contains(path)) return;
        LogWithFields(logger_, "Deleting directory {filename}", path);
        std::ignore = fileSystem_.DeletePath(path);  // which leaves one that isn't empty
        ++statistics_.directoriesDeleted;
    }

    const MigrationPaths& paths_;
    const PatchLogger& logger_;
    const CancellationToken* const token_;
    const MigrationProgressCallback& onProgress_;
    PatchDiskFileSystem fileSystem_;

    std::unordered_set<std::string> migrated_;  // relative to the game's directory
    std::unordered_set<std::string> keptDirectories_;
    MigrationProgress progress_;
    MigrationStatistics statistics_;
};

}  // namespace

MigrationStatistics MigrateSiloInstall(const MigrationPaths& paths, const PatchLogger& logger,
                                       const CancellationToken* token, const MigrationProgressCallback& onProgress) {
    return Migrator(paths, logger, token, onProgress).Run();
}

}  // namespace Tarn::Client::QelPatch
