// Entry header.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/Buffer.h"
#include "core/WaitableResult.h"

namespace Tarn {

class ReleaseManifest;

// The bytes of one chunk.
using ChunkResult = WaitableResult<Buffer>;

// Where chunks come from: the chunk downloader, or something in front of it. Returns one result per ID, in the same
// order, without waiting for the network. Lower groups are served first. The manifest must last until every result
// has completed. A source may be called from several threads at once.
using ChunkSource = std::function<std::vector<ChunkResult>(const ReleaseManifest* manifest,
                                                           std::span<const uint64_t> chunkIds, uint8_t group)>;

// Asks a source for chunks, all in the first group. Fails with InvalidArgument unless it gives one result for each.
inline Maybe<std::vector<ChunkResult>> RequestChunks(const ChunkSource& source, const ReleaseManifest* manifest,
                                                     std::span<const uint64_t> chunkIds) {
    std::vector<ChunkResult> results = source(manifest, chunkIds, 0);
    if (results.size() == chunkIds.size()) return results;
    return Failure(FailureCode::InvalidArgument, "Invalid chunk downloader return value");
}

}  // namespace Tarn
