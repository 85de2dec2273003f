// The event that ends every check, verification, process termination, update and repair.
#pragma once

#include <map>
#include <string>

#include "core/Failure.h"
#include "sdk/TelemetryEventData.h"

namespace Tarn::Client::QelPatch {

// What every such event tells of the patcher itself.
struct OperationEventContext {
    std::string patchline;
    std::map<std::string, bool> toggles;  // those that the published release names, as they apply to this install
    bool stopForRestart = false;  // the host has asked to stop for a restart, so a cancellation isn't the user's
};

struct OperationEvent {
    std::string productName;  // a solution name, or empty
    std::string operationType;
    Failure failure;                // empty for a success
    std::string failureIdentifier;  // unused for a success and for a cancellation
    TelemetryFields fields;         // the operation's own
};

// Blocks for one host request, whose outcome is ignored.
void SendPatcherOperationEvent(const TelemetryEventData& telemetry, const OperationEventContext& context,
                               OperationEvent event);

}  // namespace Tarn::Client::QelPatch
