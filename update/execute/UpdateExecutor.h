#pragma once

#include <string>

#include "core/Retry.h"
#include "core/WorkerPool.h"
#include "data/PatchDatabase.h"
#include "download/chunks/ChunkSource.h"
#include "update/UpdatePlanner.h"
#include "update/execute/ChunkCache.h"

namespace Tarn {

struct ExecutionState;

struct ExecutorOptions {
    // The uncompressed bytes of chunks that are requested and not yet written; 0 for no bound. No slice may be larger.
    uint64_t maxDownloadingBytes = 128 * kMiB;
    ThreadCount hasherThreads;
    RetryPolicy retryPolicy;  // for opening, creating and deleting; reads and writes are not retried
};

// Carries out an update plan in place, and keeps the patch database in step with the disk.
//
// Wherever it stops, no chunk row describes other bytes than the file holds: a file has its row before it is opened
// for writing, a range loses its chunk rows before it is overwritten and gets new ones only when its bytes are written
// and proven, and a deleted file leaves the disk before it leaves the database.
class UpdateExecutor {
public:
    // The chunk source delivers verified, uncompressed chunks.
    UpdateExecutor(const ExecutorOptions& options, PatchLogger logger, PatchFileSystem& fileSystem,
                   ChunkSource downloadChunks, ChunkCache& cache);

    // Blocks. The first failure ends the run; finished files stay finished, and later ones are untouched. A reused
    // chunk that is not what the database says fails with CorruptData.
    Maybe<void> ExecuteUpdatePlan(const std::string& installRoot, const UpdatePlan* plan, PatchDatabase* database,
                                  const ReleaseManifest* manifest, const CancellationToken* token) const;

private:
    Maybe<void> Execute(const ExecutionState& state) const;

    const ExecutorOptions options_;
    const PatchLogger logger_;
    PatchFileSystem& fileSystem_;
    const ChunkSource downloadChunks_;
    ChunkCache& cache_;
};

}  // namespace Tarn
