// What must be done to bring an install to a release. The planner decides, and the executor only follows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Bytes.h"
#include "update/ReleaseFiles.h"

namespace Tarn {

// Where the install holds a chunk at the time that it is needed.
struct ChunkLocation {
    uint64_t pathId = 0;
    uint64_t offset = 0;

    bool operator==(const ChunkLocation&) const = default;
};

struct SliceChunk {
    // The chunk comes from the chunk cache when it is there by then, and otherwise from its download.
    static constexpr int32_t kNoSource = -1;

    const ManifestChunk* chunk = nullptr;
    int32_t sourceIndex = kNoSource;  // into the slice's sources
};

// A range of a file that is assembled in memory and written in one piece.
struct SlicePlan {
    uint64_t startOffset = 0;
    uint64_t length = 0;
    std::vector<SliceChunk> chunks;  // in file order, back to back
    std::vector<ChunkLocation> sources;

    uint64_t EndOffset() const { return startOffset + length; }
};

struct FilePlan {
    uint64_t pathId = 0;
    const FileHeader* file = nullptr;
    // By offset; what lies between them is in place already. There are none when only the size, the executable flag or
    // the link target changes.
    std::vector<SlicePlan> slices;
};

// It points into the manifest, and holds only when it is carried out in the order of its members: a slice may read
// what an earlier one has written.
struct UpdatePlan {
    std::vector<uint64_t> filesToDelete;           // path IDs
    std::vector<std::string> directoriesToDelete;  // each before its parent
    std::vector<FilePlan> filePlans;
    std::vector<uint64_t> chunksToDownload;  // each once, in the order of their first use
    // Go into the chunk cache whenever their bytes pass by or are about to be lost, because a later slice needs them.
    std::unordered_set<uint64_t> cachedChunks;
};

struct UpdatePlannerOptions {
    uint64_t sliceSize = 64 * kMiB;  // the most that is written in one piece; 0 for no limit
    uint8_t maxStage = 255;          // files of a later stage stay as they are
};

// Compares a release with what the database records, and touches neither the disk nor the network. The install tags
// select the files that the install holds, and the update tags those among them that are brought up to date.
//
// The plan is null when there is nothing to do. Fails with InvalidArgument when the update tags are no subset of the
// install tags or a chunk is larger than a slice, and also when the release's files cannot exist side by side.
Maybe<std::unique_ptr<UpdatePlan>> CreateUpdatePlan(const UpdatePlannerOptions& options, PatchDatabase& database,
                                                    const ReleaseManifest& manifest, const TagNames& installTags,
                                                    const TagNames& updateTags);

}  // namespace Tarn
