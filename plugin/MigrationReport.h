#pragma once

#include "plugin/migration/MigrationRecords.h"
#include "sdk/telemetry/TelemetrySender.h"

namespace Tarn::Client::QelPatch {

// The fields of a run's "patcher_operation" event. Only a cancellation makes it anything but a success.
TelemetryFields BuildMigrationReport(const MigrationStatistics& statistics);

}  // namespace Tarn::Client::QelPatch
