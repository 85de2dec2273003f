#pragma once

#include <functional>
#include <string>
#include <vector>

#include "data/InstallPaths.h"
#include "update/PatchProgressRecord.h"
#include "update/Verifier.h"
#include "update/chunking/RechunkerPool.h"

namespace Tarn {

struct RepairRequest {
    std::string installPath;
    PatchDatabase* database = nullptr;
    const ReleaseManifest* manifest = nullptr;
    const VerifyResult& verifyResult;         // of this install, database and manifest
    std::vector<std::string> preservedPaths;  // patterns whose directories stay
    bool rechunkAll = false;                  // every file, rather than the inconsistent and the extra ones
    RebuildTotalsCallback verifyProgress;
};

// Makes the patch database describe what is on disk, so that the next update plans from the truth. Files of the release
// are cut into chunks anew; those that are not of it or cannot be cut are deleted, and so are the directories that are
// left empty. It downloads nothing.
class PatchDatabaseRebuilder {
public:
    // The pool's root is the install of the requests.
    PatchDatabaseRebuilder(const RetryPolicy& retryPolicy, PatchLogger logger, PatchFileSystem& fileSystem,
                           RechunkerPool& rechunker);

    // Blocks. Fails when the database cannot be written or a file cannot be deleted; what was done until then stays.
    Maybe<void> RebuildPatchDatabase(const RepairRequest& request, const CancellationToken* token) const;

private:
    // Points into the request's verification result.
    struct RechunkItem {
        const std::string& path;
        const FileAttributes& onDisk;
        const FileHeader& file;
    };

    struct RechunkSelection {
        std::vector<RechunkItem> items;
        uint64_t totalBytes = 0;
        std::vector<std::string> filesToDelete;
        std::vector<std::string_view> untouchedFiles;
    };

    Maybe<void> RechunkAndClean(const RepairRequest& request, const CancellationToken* token) const;
    RechunkSelection SelectFilesToRechunk(const RepairRequest& request) const;

    Maybe<void> RechunkFiles(const RepairRequest& request, const std::vector<RechunkItem>& items,
                             PathSet& emptyDirectories, const CancellationToken* token) const;
    RechunkResult QueueRechunk(const ReleaseManifest& manifest, const RechunkItem& item) const;
    Maybe<std::vector<ChunkRecord>> AwaitRechunk(const ReleaseManifest& manifest, const RechunkItem& item,
                                                 const RechunkResult& queued, const CancellationToken* token) const;
    Maybe<void> DeleteUnchunkableFile(const RepairRequest& request, const std::string& path,
                                      const CancellationToken* token) const;
    Maybe<void> DeleteExtraFile(const RepairRequest& request, const std::string& path,
                                const CancellationToken* token) const;
    Maybe<void> ForgetMissingFile(PatchDatabase& database, const FileRecord& row) const;
    Maybe<void> DeleteEmptyDirectory(const RepairRequest& request, const std::string& path) const;

    const RetryPolicy retryPolicy_;
    const PatchLogger logger_;
    PatchFileSystem& fileSystem_;
    RechunkerPool& rechunker_;
};

}  // namespace Tarn
