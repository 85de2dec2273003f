#include "TarnPatching/Update/plan/UpdatePlanner.h"

#include "TarnPatching/Update/plan/FilePlanner.h"
#include "TarnPatching/Update/plan/SourceFiles.h"
#include "TarnPatching/Update/plan/TargetFiles.h"

namespace Tarn {

Maybe<std::unique_ptr<UpdatePlan>> CreateUpdatePlan(const UpdatePlannerOptions& options, PatchDatabase& database,
                                                    const ReleaseManifest& manifest, const TagNames& installTags,
                                                    const TagNames& updateTags) {
    auto plan = std::make_unique<UpdatePlan>();
    TARN_ASSIGN(const InstallSelection selection,
                SelectTargetFiles(manifest, installTags, updateTags, options.maxStage), "Error finding target files");
    TARN_ASSIGN(InstallSources sources, FindSourceFiles(database, selection, *plan), "Error finding source files");

    FilePlanner planner(options.sliceSize, manifest, std::move(sources), *plan);
    for (const TargetFile& target : selection.targets) {
        TARN_TRY(planner.PlanFile(target), "Error generating plan for file {path}", ToView(target.file->name()));
    }
    if (plan->filesToDelete.empty() && plan->directoriesToDelete.empty() && plan->filePlans.empty()) plan.reset();
    return plan;
}

}  // namespace Tarn
