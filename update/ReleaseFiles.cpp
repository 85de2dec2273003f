#include "update/ReleaseFiles.h"

#include <algorithm>

namespace Tarn {

uint64_t TagNamesToMask(const ReleaseManifest& manifest, const TagNames& names) {
    const auto tags = manifest.GetTags();
    uint64_t mask = 0;
    for (const std::string& name : names) {
        const auto tag = std::ranges::find(tags, name, [](const TagHeader* header) { return ToView(header->name()); });
        if (tag != tags.end() && (*tag)->id() >= 1 && (*tag)->id() <= 64) mask |= uint64_t{1} << ((*tag)->id() - 1);
    }
    return mask;
}

ChunkingParameters GetChunkingParameters(const ReleaseManifest& manifest, const FileHeader& file) {
    const ChunkingParameterSetHeader& set = *manifest.FindChunkingParameterSet(file.chunking_parameter_set_id());
    return {set.version(), set.min_chunk_size(), set.chunk_size(), set.max_chunk_size()};
}

void RecordChunking(FileRecord& row, const ReleaseManifest& manifest, const FileHeader& file) {
    const ChunkingParameters parameters = GetChunkingParameters(manifest, file);
    row.chunkingVersion = parameters.version;
    row.minChunkSize = parameters.minChunkSize;
    row.chunkSize = parameters.chunkSize;
    row.maxChunkSize = parameters.maxChunkSize;
    row.type = file.type();
}

bool HasChunkingOf(const FileRecord& row, const ReleaseManifest& manifest, const FileHeader& file) {
    const ChunkingParameters recorded = {row.chunkingVersion, row.minChunkSize, row.chunkSize, row.maxChunkSize};
    return row.type == file.type() && recorded == GetChunkingParameters(manifest, file);
}

Maybe<void> RequireDatabaseAndManifest(const PatchDatabase* database, const ReleaseManifest* manifest) {
    if (!database) return Failure(FailureCode::InvalidArgument, "Argument database can't be null");
    if (!manifest) return Failure(FailureCode::InvalidArgument, "Argument manifest can't be null");
    return kSuccess;
}

}  // namespace Tarn
