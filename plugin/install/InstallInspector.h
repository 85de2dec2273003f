#pragma once

#include <cstdint>
#include <string>

#include "core/PatchLogger.h"
#include "plugin/install/InstallDirectories.h"
#include "plugin/settings/Deployment.h"
#include "update/UpdateEngine.h"

namespace Tarn::Client::QelPatch {

struct Verification {
    uint64_t releaseId = 0;    // of the manifest beside the install; 0 without one
    Failure problem;           // empty when the install is whole and matches that manifest
    bool notUpToDate = false;  // the problem is only that it doesn't match

    bool FoundDamage() const { return problem.IsSet() && !notUpToDate; }
};

// Examines one component by its database and its manifest, without the network and without reading its files. Both
// calls block, and need the database for themselves: no operation may be running. The arguments must outlive it.
class InstallInspector {
public:
    InstallInspector(Component component, const InstallDirectories& directories, const TagNames& installLocales,
                     const std::string& locale, const PatchLogger& logger);

    // Creates a missing database, and clears away the files that a self-update has left in the client's folder.
    Verification VerifyInstall(const Deployment& deployment) const;

    // How much more disk space the component takes up during and after its update to the manifest beside it.
    Maybe<uint64_t> EstimateRequiredDiskBytes() const;

private:
    // The component in the engine's terms.
    UpdateTarget Target() const;

    const Component component_;
    const InstallDirectories& directories_;
    const TagNames& installLocales_;
    const std::string& locale_;
    const PatchLogger& logger_;
};

}  // namespace Tarn::Client::QelPatch
