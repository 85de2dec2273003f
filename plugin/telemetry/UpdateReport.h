#pragma once

#include <string>

#include "core/Clock.h"
#include "core/PatchLogger.h"
#include "plugin/DownloadStatistics.h"
#include "plugin/operation/OperationProgress.h"
#include "plugin/telemetry/OperationEvent.h"

namespace Tarn::Client::QelPatch {

// An update or a repair that has just ended.
struct FinishedUpdate {
    const std::string& jobId;
    const std::string& locale;
    const std::string& reason;  // why it was needed; empty when the install was merely out of date
    const OperationProgress& progress;
    const DownloadStatistics& statistics;
    bool timedOut = false;  // cancelled for lack of progress
};

// Completes the event of an update or a repair: adds the figures of the whole run and what the system can tell about
// the event's failure, and chooses the failure identifier. Blocks for those probes.
void AddUpdateReport(OperationEvent& event, const FinishedUpdate& update, const PatchLogger& logger,
                     SteadyTime now = SteadyNow());

}  // namespace Tarn::Client::QelPatch
