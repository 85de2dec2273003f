/*
 * Turns the vectors of a manifest's body into look-up tables, then flattens the chunk lists of the
 * bundles into one list sorted by ID. The tables hold pointers into the body, so it has to outlive
 * them; the chunk records are copies.
 */
#include "data/ManifestIndex.h"

#include <cstring>

namespace Tarn {
namespace {

std::vector<ManifestChunk> IndexChunks(std::span<const BundleHeader* const> bundles) {
    size_t count = 0;
    for (const BundleHeader* bundle : bundles) count += flatbuffers::VectorLength(bundle->chunks());
    std::vector<ManifestChunk> chunks;
    chunks.reserve(count);

    for (const BundleHeader* bundle : bundles) {
        if (!bundle->chunks()) continue;
        // The chunks of a bundle lie back to back, so an offset is the sum of the compressed sizes
        // before it: sizes 100, 50 and 70 give offsets 0, 100 and 150.
        uint64_t offset = 0;
        for (const ChunkHeader* chunk : *bundle->chunks()) {
            chunks.push_back({chunk->id(), bundle->id(), offset, chunk->compressed_size(), chunk->uncompressed_size()});
            offset += chunk->compressed_size();
        }
    }
    // Stable, so that the first bundle to list a chunk keeps it.
    std::ranges::stable_sort(chunks, {}, &ManifestChunk::id);
    const auto sameId = [](const ManifestChunk& a, const ManifestChunk& b) { return a.id == b.id; };
    chunks.erase(std::unique(chunks.begin(), chunks.end(), sameId), chunks.end());
    return chunks;
}

}  // namespace

std::vector<uint64_t> GetChunkIds(const FileHeader& file) {
    std::vector<uint64_t> ids(flatbuffers::VectorLength(file.chunk_ids()));
    // An absent vector counts as length 0, and its pointer is null, so only a list with entries is
    // dereferenced.
    if (!ids.empty()) std::memcpy(ids.data(), file.chunk_ids()->Data(), ids.size() * sizeof(uint64_t));
    return ids;
}

ManifestIndex IndexManifestBody(const ManifestBody& body) {
    ManifestIndex index = {.bundles = TableIndex(body.bundles()),
                           .tags = TableIndex(body.tags()),
                           .keys = TableIndex(body.keys()),
                           .parameterSets = TableIndex(body.chunking_parameter_sets()),
                           .files = TableIndex(body.files()),
                           .directories = TableIndex(body.directories())};
    // Needs the bundles indexed above, in body order: that order decides which bundle keeps a
    // shared chunk.
    index.chunks = IndexChunks(index.bundles.All());
    return index;
}

}  // namespace Tarn
