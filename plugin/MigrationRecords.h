#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Tarn::Client::QelPatch {

struct MigrationPaths {
    std::string legacyRoot;
    std::string game;
    std::string logs;
};

// In files and directories.
struct MigrationProgress {
    uint64_t movesPlanned = 0;
    uint64_t movesDone = 0;
    uint64_t deletionsPlanned = 0;
    uint64_t deletionsDone = 0;
    bool finished = false;  // a cancelled run never is
};

// What a run found and did, as far as it came.
struct MigrationStatistics {
    // In seconds; 0 for a stage that never began.
    struct Durations {
        double total = 0;
        double solutionsScan = 0;
        double projectsScan = 0;
        double logsScan = 0;
        double moves = 0;
        double fileDeletions = 0;
        double directoryDeletions = 0;
    };

    bool finished = false;
    Durations durations;

    uint64_t bytesToMigrate = 0;
    uint64_t legacyBytesToDelete = 0;
    uint64_t logBytesToDelete = 0;
    std::optional<uint64_t> earliestWriteTime;  // of any file seen, as a file time

    uint64_t filesMoved = 0;
    uint64_t failedMoves = 0;
    uint64_t duplicatesDeleted = 0;
    uint64_t filesDeleted = 0;  // the duplicates included
    uint64_t directoriesDeleted = 0;
};

}  // namespace Tarn::Client::QelPatch
