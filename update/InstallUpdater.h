#pragma once

#include <functional>
#include <string>
#include <vector>

#include "update/PatchDatabaseRebuilder.h"
#include "update/UpdatePlanner.h"
#include "update/execute/UpdateExecutor.h"

namespace Tarn {

struct InstallUpdaterOptions {
    ExecutorOptions executor;
    UpdatePlannerOptions planner;
    RetryPolicy rebuildRetryPolicy;
    RetryPolicy verifyRetryPolicy;
    ChunkCacheOptions chunkCache;
};

struct UpdateRequest {
    PatchDatabase* database = nullptr;
    const ReleaseManifest* manifest = nullptr;
    std::string installPath;
    std::string chunkCachePath;  // a file that an update which ends early leaves to the next; empty for a temporary one
    TagNames installTags;
    TagNames updateTags;
    std::vector<std::string> preservedPaths;  // see VerifyInstallRequest for this and the next
    bool onlyKnownPaths = false;
    bool allowRepair = true;  // without it, an install that doesn't verify fails with CorruptData
    PatchTotalsCallback patchProgress;
    RebuildTotalsCallback verifyProgress;
    std::function<FieldMap(const Failure&)> diagnoseFailure;  // see UpdateTarget
};

// Brings an install to a release: verifies it, repairs the database where the two differ, plans and executes.
class InstallUpdater {
public:
    // The pool's root is the install of the requests.
    InstallUpdater(InstallUpdaterOptions options, PatchLogger logger, PatchFileSystem& fileSystem,
                   ChunkSource downloadChunks, RechunkerPool& rechunker);

    // Runs the update and blocks. When it fails in a way that a wrong database could explain, the whole database is
    // rebuilt from the disk for the next run; this one still returns the update's failure.
    Maybe<void> FullRepair(const UpdateRequest& request, const CancellationToken* token) const;

private:
    Maybe<void> UpdateWithPartialRepair(const UpdateRequest& request, const CancellationToken* token) const;
    void DiscardKeptCache(const std::string& path) const;
    Maybe<void> RepairIfInconsistent(const UpdateRequest& request, const CancellationToken* token) const;
    Maybe<VerifyResult> Verify(const UpdateRequest& request, const CancellationToken* token) const;
    Maybe<void> PerformRepair(const UpdateRequest& request, const VerifyResult& report, bool full,
                              const CancellationToken* token) const;

    const InstallUpdaterOptions options_;
    const PatchLogger logger_;
    PatchFileSystem& fileSystem_;
    const ChunkSource downloadChunks_;
    RechunkerPool& rechunker_;
};

}  // namespace Tarn
