#pragma once

#include <optional>
#include <set>
#include <tuple>

#include "TarnPatching/Update/plan/UpdatePlan.h"

namespace Tarn {

// Every place that holds each chunk. All calls take logarithmic time, however often a chunk is repeated.
class ChunkLocationIndex {
public:
    void AddChunkLocation(uint64_t chunkId, ChunkLocation at) { entries_.insert({chunkId, at.pathId, at.offset}); }
    void RemoveChunkLocation(uint64_t chunkId, ChunkLocation at) { entries_.erase({chunkId, at.pathId, at.offset}); }

    // The first copy in the preferred file, or else the first in the file with the lowest path ID.
    std::optional<ChunkLocation> Choose(uint64_t chunkId, uint64_t preferredPathId) const {
        auto found = entries_.lower_bound({chunkId, preferredPathId, 0});
        if (found == entries_.end() || found->chunkId != chunkId || found->pathId != preferredPathId) {
            found = entries_.lower_bound({chunkId, 0, 0});
        }
        if (found == entries_.end() || found->chunkId != chunkId) return std::nullopt;
        return ChunkLocation{found->pathId, found->offset};
    }

private:
    struct Entry {
        uint64_t chunkId;
        uint64_t pathId;
        uint64_t offset;

        bool operator<(const Entry& other) const {
            return std::tie(chunkId, pathId, offset) < std::tie(other.chunkId, other.pathId, other.offset);
        }
    };

    std::set<Entry> entries_;
};

}  // namespace Tarn
