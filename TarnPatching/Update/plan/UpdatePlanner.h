#pragma once

#include <memory>

#include "TarnPatching/Update/ReleaseFiles.h"
#include "TarnPatching/Update/plan/UpdatePlan.h"
#include "core/Bytes.h"

namespace Tarn {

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
