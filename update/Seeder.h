#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/PatchLogger.h"
#include "core/Retry.h"
#include "data/Bundle.h"
#include "data/PatchFileSystem.h"
#include "download/chunks/ChunkSource.h"
#include "update/PatchProgressRecord.h"
#include "update/UpdatePlanner.h"

namespace Tarn {

struct SeederOptions {
    uint64_t bundleSize = 16 * kMiB;         // a bundle ends with the chunk that makes its file this large
    uint64_t maxBundleFileSize = 64 * kMiB;  // larger files in the seed directory are ignored
    RetryPolicy retryPolicy;                 // for creating and deleting
    UpdatePlannerOptions planner;
};

struct SeedRequest {
    PatchDatabase* database = nullptr;
    const ReleaseManifest* manifest = nullptr;
    TagNames installTags;
    TagNames updateTags;
    std::string seedPath;
    PatchTotalsCallback patchProgress;
};

// Downloads what an update of the install would download, and stores it as bundles in a seed directory. The install
// and its database stay as they are.
class Seeder {
public:
    // The chunk source delivers compressed chunks.
    Seeder(const SeederOptions& options, PatchLogger logger, PatchFileSystem& fileSystem, ChunkSource downloadChunks);

    // Blocks. Skips the chunks that the directory holds already, so a run that failed can be taken up again.
    Maybe<void> CreateSeedingPlan(const SeedRequest& request, const CancellationToken* token) const;

private:
    struct SeedBundle {
        uint64_t id = 0;
        std::vector<BundleChunkEntry> entries;
    };

    void DropSeededChunks(std::vector<uint64_t>& chunkIds, const std::string& seedPath,
                          const CancellationToken* token) const;
    // Fails with InvalidArgument when a bundle's file size would pass the range of its 64-bit size.
    Maybe<std::vector<SeedBundle>> PlanSeedBundles(const ReleaseManifest& manifest,
                                                   std::span<const uint64_t> chunkIds) const;
    Maybe<void> WriteBundle(const SeedRequest& request, std::span<const SeedBundle> bundles,
                            const CancellationToken* token) const;
    Maybe<void> WriteBundleFile(const std::string& path, const SeedBundle& bundle,
                                std::span<const ChunkResult> downloads, const CancellationToken* token) const;

    const SeederOptions options_;
    const PatchLogger logger_;
    PatchFileSystem& fileSystem_;
    const ChunkSource downloadChunks_;
};

}  // namespace Tarn
