/*
 * Copies chunks of a file into the cache while the file still holds them. The selection uses only
 * the file's rows and MustCache, so no bytes are read for a chunk that no later slice counts on.
 * Each selected chunk is then read, proven by its ID hash and added.
 */
#include "update/execute/ExistingChunks.h"

#include "data/ChunkId.h"

namespace Tarn {
namespace {

// The buffer is the caller's, so that one string serves a whole list of chunks. After a failure it
// may hold unproven bytes.
Maybe<void> ReadProvenChunk(const ExecutionState& state, const InstallFile& file, const ChunkRecord& chunk,
                            std::string& data) {
    // The manifest's size, because the row's is outside input.
    data.resize(state.manifest.FindChunk(chunk.id)->uncompressedSize);
    TARN_TRY(file.handle.ReadAt(chunk.offset, data));
    const uint64_t actualId = ChunkIdHash(data, state.manifest.GetChunkingVersion());
    if (actualId == chunk.id) return kSuccess;
    return MakeFailure(FailureCode::CorruptData, "Invalid chunk ID {id@hex} for chunk {id@hex}", actualId, chunk.id);
}

}  // namespace

Maybe<std::vector<ChunkRecord>> FindChunksToCache(const ExecutionState& state, uint64_t pathId, uint64_t first,
                                                  uint64_t end) {
    std::vector<ChunkRecord> chunks;
    // Spares the walk over the file's rows for each slice of a plan that caches nothing.
    if (state.plan.cachedChunks.empty()) return chunks;
    const auto select = [&](const ChunkRecord& chunk) -> Maybe<void> {
        // A chunk that the file holds twice is selected twice, as nothing is added to the cache
        // during the walk. CacheChunks skips the second one.
        if (state.MustCache(chunk.id)) chunks.push_back(chunk);
        return kSuccess;
    };
    TARN_TRY(state.database.ForEachChunkInRange(pathId, select, first, end), "Error finding chunks to cache");
    return chunks;
}

Maybe<void> CacheChunks(const ExecutionState& state, const InstallFile& file, std::span<const ChunkRecord> chunks) {
    std::string data;
    for (const ChunkRecord& chunk : chunks) {
        TARN_TRY(CheckCancelled(state.token));
        if (state.cache.Contains(chunk.id)) continue;  // the file repeats it
        TARN_TRY(ReadProvenChunk(state, file, chunk, data), "Error reading chunk {chunkId@hex} for caching", chunk.id);
        LogStructuredEvent(
            state.logger, "executor.existing_chunk_cached",
            "Read existing {size}-byte chunk {chunkId@hex} from file {path} at offset {offset} for caching",
            data.size(), chunk.id, file.path, chunk.offset);
        TARN_TRY(state.cache.AddChunk(chunk.id, data), "Error caching chunk {chunkId@hex}", chunk.id);
    }
    return kSuccess;
}

Maybe<void> CacheExistingChunks(const ExecutionState& state, const InstallFile& file, uint64_t first, uint64_t end) {
    TARN_ASSIGN(const std::vector<ChunkRecord> chunks, FindChunksToCache(state, file.pathId, first, end));
    return CacheChunks(state, file, chunks);
}

}  // namespace Tarn
