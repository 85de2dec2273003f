// What must be done to bring an install to a release. The planner decides, and the executor only follows.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "TarnPatching/Data/release/ReleaseManifest.h"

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

}  // namespace Tarn
