#pragma once

#include "plugin/operation/OperationTarget.h"
#include "plugin/settings/Deployment.h"
#include "update/UpdateEngine.h"

namespace Tarn::Client::QelPatch {

// Fails, naming it, for an http:// or https:// URL that no request reaches as it stands (CheckServerUrl), such as one
// with a user part or port 0. Needs no request.
Maybe<void> CheckReachableUrl(const std::string& url);

// Fails, naming the URL, for a manifest URL that no update may follow: one whose name is no release ID, or release 0,
// or one that names, or whose bundles lie at, a URL that no download can read. One from a record that came from a
// server must name a server, as must its bundles: a file URL, a plain path or a share is refused. Needs no request.
Maybe<void> CheckManifestUrl(const std::string& url, bool fromServer, const Deployment& deployment);

// The target in the engine's terms. The game is patched in place; the client's update goes to the seed directory.
UpdateTarget MakeUpdateTarget(const OperationTarget& target, const Deployment& deployment);

// Runs the engine on the calling thread until the target is reached, and fails as the engine does. A target whose
// install root is refused fails before anything is fetched or changed.
Maybe<void> RunUpdater(const OperationTarget& target, const Deployment& deployment, const PatchLogger& logger,
                       ProgressCallback onProgress, const CancellationToken* token);

}  // namespace Tarn::Client::QelPatch
