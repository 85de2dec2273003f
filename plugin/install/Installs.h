#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/PatchLogger.h"
#include "plugin/install/InstallDirectories.h"
#include "plugin/install/InstallInspector.h"
#include "plugin/settings/Deployment.h"
#include "plugin/settings/Settings.h"

namespace Tarn::Client::QelPatch {

struct InstallStatus {
    uint64_t releaseId = 0;
    std::string inconsistency;        // what the last verification found; empty for nothing
    bool verificationFailed = false;  // one has found damage since the last successful update
    bool updateAvailable = false;     // another release is published

    bool IsInconsistent() const { return !inconsistency.empty(); }
    bool NeedsUpdate() const { return IsInconsistent() || updateAvailable; }
};

// What is known of the two components on disk. For the host's thread only.
class Installs {
public:
    Installs(const InstallDirectories& directories, const Settings& settings, const Deployment& deployment,
             PatchLogger logger)
        : directories_(directories), settings_(settings), deployment_(deployment), logger_(std::move(logger)) {}

    // Until then the statuses say nothing, and nothing is patched.
    bool IsReady() const { return ready_; }
    void SetReady() { ready_ = true; }

    const InstallStatus& Status(Component component) const { return statuses_[component]; }
    // From when the repair marker is found until the game has been updated or repaired.
    bool IsGameCorrupted() const { return gameCorrupted_; }

    // No operation may be running. Returns the damage that it has found, which being out of date is not.
    std::optional<Failure> Verify(Component component);
    // 0 stands for no published release.
    void CompareReleaseId(Component component, uint64_t latest);
    // Returns whether the repair marker is there.
    bool DetectCorruption();
    void RecordUpdate(Component component, uint64_t releaseId);

    Maybe<uint64_t> EstimateRequiredDiskBytes(Component component) const {
        return Inspect(component).EstimateRequiredDiskBytes();
    }

private:
    InstallInspector Inspect(Component component) const;

    const InstallDirectories& directories_;
    const Settings& settings_;
    const Deployment& deployment_;
    const PatchLogger logger_;

    PerComponent<InstallStatus> statuses_;
    bool gameCorrupted_ = false;
    bool ready_ = false;
};

}  // namespace Tarn::Client::QelPatch
