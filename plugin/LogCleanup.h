#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "core/CancellationToken.h"
#include "core/Maybe.h"
#include "core/PatchLogger.h"
#include "sdk/TelemetryEventData.h"

namespace Tarn::Client::QelPatch {

struct CleanedLogs {
    uint64_t files = 0;
    uint64_t directories = 0;
    uint64_t bytes = 0;
};

// Brings each folder in the logs directory within the log budget, but for the client's own. It follows no link, and
// only warns of what it cannot delete. Fails when a folder cannot be listed, or with Cancelled.
Maybe<CleanedLogs> CleanLogs(const std::string& logsDirectory, const PatchLogger& logger,
                             const CancellationToken* token);

// Runs CleanLogs in the background and reports the larger runs. For the host's thread only.
class LogCleanup {
public:
    LogCleanup(std::string logsDirectory, PatchLogger logger, const TelemetryEventData& telemetry)
        : logsDirectory_(std::move(logsDirectory)), logger_(std::move(logger)), telemetry_(telemetry) {}
    // Cancels a run and waits for it.
    ~LogCleanup();

    // Waits for the previous run first.
    void Start();

private:
    void Run() const;

    const std::string logsDirectory_;
    const PatchLogger logger_;
    const TelemetryEventData& telemetry_;
    CancellationToken token_;
    std::thread thread_;
};

}  // namespace Tarn::Client::QelPatch
