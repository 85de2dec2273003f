/*
 * Keeps a status for each component and changes it on three occasions: a verification, a
 * comparison with the published release and a finished update. The comparison uses the release id
 * that the last verification or update has stored, so it has to be repeated after either for
 * updateAvailable to be current.
 */
#include "plugin/install/Installs.h"

#include <tuple>

#include "data/PatchDiskFileSystem.h"

namespace Tarn::Client::QelPatch {

std::optional<Failure> Installs::Verify(Component component) {
    constexpr PerComponent<StaticText> kVerifying = {"Verifying client install at {path}",
                                                     "Verifying game install at {path}"};
    constexpr PerComponent<StaticText> kFailed = {"Error verifying client install", "Error verifying game install"};

    LogWithFields(logger_, kVerifying[component], directories_.Root(component));
    const Verification verification = Inspect(component).VerifyInstall(deployment_);

    InstallStatus& status = statuses_[component];
    status.releaseId = verification.releaseId;
    status.inconsistency = verification.problem.Message();
    if (status.IsInconsistent()) {
        // The context is added to a copy, since the problem is returned below as it was found.
        LogFailureWarning(logger_, AddFailureContext(Failure(verification.problem), kFailed[component]));
    }
    if (!verification.FoundDamage()) return std::nullopt;
    // A later verification that finds nothing clears the inconsistency but not this flag, which
    // stays until RecordUpdate replaces the status.
    status.verificationFailed = true;
    return verification.problem;
}

void Installs::CompareReleaseId(Component component, uint64_t latest) {
    constexpr PerComponent<StaticText> kDifferent = {
        "Latest published client release ID {latest@hex} is different than current release ID {current@hex}",
        "Latest published game release ID {latest@hex} is different than current release ID {current@hex}"};

    InstallStatus& status = statuses_[component];
    // With 5 published and 0 on disk an update is available, but nothing is logged, as there is no
    // current release to name.
    status.updateAvailable = latest != 0 && latest != status.releaseId;
    if (status.updateAvailable && status.releaseId != 0) {
        LogWithFields(logger_, kDifferent[component], latest, status.releaseId);
    }
}

bool Installs::DetectCorruption() {
    const bool marked = PatchDiskFileSystem().PathExists(directories_.RepairMarkerPath()).ValueOr(false);
    // Set here but not cleared when the marker is gone: only a recorded game update ends the
    // corruption.
    if (marked) gameCorrupted_ = true;
    return marked;
}

void Installs::RecordUpdate(Component component, uint64_t releaseId) {
    // Replacing the whole status also clears the inconsistency, the failed verification and the
    // available update.
    statuses_[component] = {.releaseId = releaseId};
    if (component != Component::Game) return;
    gameCorrupted_ = false;
    // A marker that stays only costs another repair.
    std::ignore = PatchDiskFileSystem().DeletePath(directories_.RepairMarkerPath());
}

InstallInspector Installs::Inspect(Component component) const {
    return {component, directories_, settings_.InstallLocales(), settings_.GetRegionLocale().locale, logger_};
}

}  // namespace Tarn::Client::QelPatch
