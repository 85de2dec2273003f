#pragma once

#include <functional>
#include <thread>

#include "core/CancellationToken.h"
#include "core/PatchLogger.h"
#include "plugin/ApiTypes.h"
#include "plugin/MigrationRecords.h"
#include "plugin/SampleHistory.h"
#include "plugin/install/InstallDirectories.h"
#include "sdk/HostScheduler.h"
#include "sdk/TelemetryEventData.h"

namespace Tarn::Client::QelPatch {

// Migrates a game that the legacy distribution system SILO installed, once per install and on a thread of its own.
// For the host's thread only, where the listener is called too.
class SiloMigration {
public:
    struct Listener {
        std::function<void()> onChanged;   // IsRunning or DescribeProgress has a new answer
        std::function<void()> onFinished;  // the game's files are in their new place
    };

    SiloMigration(const PluginConnection& host, HostScheduler& scheduler, const TelemetryEventData& telemetry,
                  PatchLogger logger, Listener listener)
        : host_(host),
          scheduler_(scheduler),
          telemetry_(telemetry),
          logger_(std::move(logger)),
          listener_(std::move(listener)) {}
    // Cancels a run and waits for its report. The plug-in's next start takes it up again.
    ~SiloMigration();

    // Starts a run if the install needs one and has not had one from this object.
    void StartSiloGameMigration(const InstallDirectories& directories);

    bool IsRunning() const { return running_; }
    // Counts files and directories where the other actions count bytes.
    Api::ComponentActionProgress DescribeProgress(SteadyTime now) const;

private:
    void MigrateAndReport(const MigrationPaths& paths);
    void OnSiloMigrationProgress(const MigrationProgress& progress);

    const PluginConnection& host_;
    HostScheduler& scheduler_;
    const TelemetryEventData& telemetry_;
    const PatchLogger logger_;
    const Listener listener_;

    bool running_ = false;
    MigrationProgress latest_;
    SampleHistory<MigrationProgress> samples_;

    CancellationToken token_;
    std::thread thread_;
};

}  // namespace Tarn::Client::QelPatch
