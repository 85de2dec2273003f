#pragma once

#include <functional>

#include "core/CancellationToken.h"
#include "core/PatchLogger.h"
#include "plugin/MigrationRecords.h"

namespace Tarn::Client::QelPatch {

using MigrationProgressCallback = std::function<void(const MigrationProgress&)>;

// Moves the game's files out of a legacy install and deletes the rest of it, on the calling thread; see
// MigrationPlan.h. It reports after every file and directory, and once more when it has finished.
//
// It cannot fail: a file that cannot be moved or deleted stays where it is. Wherever it is cancelled, each of the
// game's files is in its old place or in its new one, and another run completes the work.
MigrationStatistics MigrateSiloInstall(const MigrationPaths& paths, const PatchLogger& logger,
                                       const CancellationToken* token, const MigrationProgressCallback& onProgress);

}  // namespace Tarn::Client::QelPatch
