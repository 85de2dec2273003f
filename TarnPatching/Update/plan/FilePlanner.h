#pragma once

#include <unordered_set>
#include <vector>

#include "TarnPatching/Update/plan/ChunkLocationIndex.h"
#include "TarnPatching/Update/plan/SourceFiles.h"

namespace Tarn {

// Plans the target files one after another. It follows what each planned slice does to the install, so a later slice
// may read where an earlier one has written, and never reads what an earlier one has overwritten.
class FilePlanner {
public:
    FilePlanner(uint64_t sliceSize, const ReleaseManifest& manifest, InstallSources sources, UpdatePlan& plan);

    // Adds the file to the plan unless it is up to date. Fails with InvalidArgument for a chunk larger than a slice.
    Maybe<void> PlanFile(const TargetFile& target);

private:
    // The file's chunks that are not in place, cut into slices whose sources are still to be chosen.
    Maybe<std::vector<SlicePlan>> FindMissingChunks(const FileHeader& file, const SourceFile* source) const;
    void IndexSources();
    void PlanSlice(uint64_t pathId, const SourceFile* source, SlicePlan& slice);
    void PlanSliceChunk(uint64_t pathId, SlicePlan& slice, SliceChunk& entry);
    void ForgetLocations(uint64_t pathId, const SourceFile& source, uint64_t first, uint64_t end);

    const uint64_t sliceSize_;
    const ReleaseManifest& manifest_;
    InstallSources sources_;
    ChunkLocationIndex chunkLocations_;  // in the source files
    UpdatePlan& plan_;
    std::unordered_set<uint64_t> scheduledDownloads_;
};

}  // namespace Tarn
