#pragma once

#include <string>

#include "update/execute/InstallNames.h"
#include "update/execute/UpdateExecutor.h"

namespace Tarn {

// An open file of the install.
struct InstallFile {
    uint64_t pathId = 0;
    std::string path;  // relative to the install root
    ScopedFile handle;
};

// What the steps of one executor run work with. They all run on the executor's thread.
struct ExecutionState {
    const ExecutorOptions& options;
    const PatchLogger& logger;
    PatchFileSystem& fileSystem;
    ChunkCache& cache;
    const std::string& installRoot;
    InstallNames& names;
    const UpdatePlan& plan;
    PatchDatabase& database;
    const ReleaseManifest& manifest;
    const CancellationToken* token;

    template <class Operation>
    auto Retry(Operation operation) const {
        return RetryWithBackoff(options.retryPolicy, token, operation);
    }

    // Whether a later slice counts on the cache for this chunk, and it is not there yet.
    bool MustCache(uint64_t chunkId) const { return plan.cachedChunks.contains(chunkId) && !cache.Contains(chunkId); }

    // The row of a file that the plan relies on; CorruptData when there is none.
    Maybe<FileRecord> RequireFileRow(uint64_t pathId) const;

    // Both are retried, and fail with CorruptData for a path that could lead out of the install, and as InstallNames
    // does for one through another folder's short name.
    Maybe<InstallFile> OpenForRead(const FileRecord& row) const;
    Maybe<void> DeletePath(const std::string& relativePath) const;
};

}  // namespace Tarn
