#pragma once

#include "plugin/operation/OperationTarget.h"
#include "plugin/settings/Deployment.h"
#include "update/UpdateEngine.h"

namespace Tarn::Client::QelPatch {

// The target in the engine's terms. The game is patched in place; the client's update goes to the seed directory.
UpdateTarget MakeUpdateTarget(const OperationTarget& target, const Deployment& deployment);

// Runs the engine on the calling thread until the target is reached, and fails as the engine does. A target whose
// install root is refused fails before anything is fetched or changed.
Maybe<void> RunUpdater(const OperationTarget& target, const Deployment& deployment, const PatchLogger& logger,
                       ProgressCallback onProgress, const CancellationToken* token);

}  // namespace Tarn::Client::QelPatch
