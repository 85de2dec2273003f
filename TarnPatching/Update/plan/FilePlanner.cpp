#include "TarnPatching/Update/plan/FilePlanner.h"

#include <algorithm>
#include <limits>

namespace Tarn {
namespace {

bool HoldsChunkAt(const SourceFile& source, uint64_t chunkId, uint64_t offset) {
    const auto chunk = std::ranges::lower_bound(source.chunks, offset, {}, &SourceFile::Chunk::offset);
    return chunk != source.chunks.end() && chunk->offset == offset && chunk->id == chunkId;
}

bool HasAttributesOf(const SourceFile& source, const FileHeader& file) {
    // A link's row has no permissions, whatever the release says.
    if (IsSymlink(file)) return source.symlink == ToView(file.symlink());
    return source.size == file.size() && source.executable == (file.permissions() != 0);
}

}  // namespace

FilePlanner::FilePlanner(uint64_t sliceSize, const ReleaseManifest& manifest, InstallSources sources, UpdatePlan& plan)
    : sliceSize_(sliceSize != 0 ? sliceSize : std::numeric_limits<uint64_t>::max()),
      manifest_(manifest),
      sources_(std::move(sources)),
      plan_(plan) {}

Maybe<void> FilePlanner::PlanFile(const TargetFile& target) {
    const auto found = sources_.sourceFiles.find(target.pathId);
    const SourceFile* source = found != sources_.sourceFiles.end() ? &found->second : nullptr;

    TARN_ASSIGN(std::vector<SlicePlan> slices, FindMissingChunks(*target.file, source));
    if (slices.empty() && source && HasAttributesOf(*source, *target.file)) return kSuccess;

    if (plan_.filePlans.empty()) IndexSources();
    for (SlicePlan& slice : slices) PlanSlice(target.pathId, source, slice);
    if (source) ForgetLocations(target.pathId, *source, target.file->size(), kMaxChunkOffset);
    plan_.filePlans.push_back({target.pathId, target.file, std::move(slices)});
    return kSuccess;
}

Maybe<std::vector<SlicePlan>> FilePlanner::FindMissingChunks(const FileHeader& file, const SourceFile* source) const {
    std::vector<SlicePlan> slices;
    uint64_t end = 0;
    for (const ManifestChunk* chunk : manifest_.GetFileChunks(file)) {
        const uint64_t size = chunk->uncompressedSize;
        const uint64_t offset = std::exchange(end, end + size);
        if (source && HoldsChunkAt(*source, chunk->id, offset)) continue;
        if (size > sliceSize_) {
            return MakeFailure(FailureCode::InvalidArgument,
                               "{size}-byte chunk {chunkId@hex} is larger than the slice size of {sliceSize} bytes",
                               size, chunk->id, sliceSize_);
        }
        if (slices.empty() || slices.back().EndOffset() != offset || size > sliceSize_ - slices.back().length) {
            slices.push_back({.startOffset = offset});
        }
        slices.back().chunks.push_back({chunk});
        slices.back().length += size;
    }
    return slices;
}

// Waits for the first file that needs work, because most plans only confirm that none does.
void FilePlanner::IndexSources() {
    std::ranges::sort(sources_.databaseChunkIds);
    for (const auto& [pathId, source] : sources_.sourceFiles) {
        for (const SourceFile::Chunk& chunk : source.chunks) {
            chunkLocations_.AddChunkLocation(chunk.id, {pathId, chunk.offset});
        }
    }
}

void FilePlanner::PlanSlice(uint64_t pathId, const SourceFile* source, SlicePlan& slice) {
    // A slice is assembled before it is written, so it may still read from the range that it overwrites.
    for (SliceChunk& entry : slice.chunks) PlanSliceChunk(pathId, slice, entry);
    if (source) ForgetLocations(pathId, *source, slice.startOffset, slice.EndOffset());

    uint64_t offset = slice.startOffset;
    for (const SliceChunk& entry : slice.chunks) {
        chunkLocations_.AddChunkLocation(entry.chunk->id, {pathId, offset});
        offset += entry.chunk->uncompressedSize;
    }
}

void FilePlanner::PlanSliceChunk(uint64_t pathId, SlicePlan& slice, SliceChunk& entry) {
    const uint64_t id = entry.chunk->id;
    if (plan_.cachedChunks.contains(id)) return;

    if (const std::optional<ChunkLocation> location = chunkLocations_.Choose(id, pathId)) {
        entry.sourceIndex = static_cast<int32_t>(slice.sources.size());
        slice.sources.push_back(*location);
    } else if (!std::ranges::binary_search(sources_.databaseChunkIds, id) && scheduledDownloads_.insert(id).second) {
        plan_.chunksToDownload.push_back(id);
    } else {
        // Either every copy is deleted or overwritten by now, or this slice has already used up the download.
        plan_.cachedChunks.insert(id);
    }
}

void FilePlanner::ForgetLocations(uint64_t pathId, const SourceFile& source, uint64_t first, uint64_t end) {
    auto chunk = std::ranges::lower_bound(source.chunks, first, {}, &SourceFile::Chunk::offset);
    for (; chunk != source.chunks.end() && chunk->offset < end; ++chunk) {
        chunkLocations_.RemoveChunkLocation(chunk->id, {pathId, chunk->offset});
    }
}

}  // namespace Tarn
