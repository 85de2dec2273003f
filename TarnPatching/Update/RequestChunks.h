#pragma once

#include <span>
#include <vector>

#include "TarnPatching/Download/chunks/ChunkSource.h"

namespace Tarn {

// Asks a source for chunks, all in one group. Fails with InvalidArgument unless it gives one result for each.
inline Maybe<std::vector<ChunkResult>> RequestChunks(const ChunkSource& source, const ReleaseManifest& manifest,
                                                     std::span<const uint64_t> chunkIds) {
    std::vector<ChunkResult> results = source(&manifest, chunkIds, 0);
    if (results.size() == chunkIds.size()) return results;
    return Failure(FailureCode::InvalidArgument, "Invalid chunk downloader return value");
}

}  // namespace Tarn
