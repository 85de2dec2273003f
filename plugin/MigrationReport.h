#pragma once

#include "plugin/MigrationRecords.h"
#include "sdk/TelemetrySender.h"

namespace Tarn::Client::QelPatch {

// The fields of a run's "patcher_operation" event. Only a cancellation makes it anything but a success.
TelemetryFields BuildMigrationReport(const MigrationStatistics& statistics);

}  // namespace Tarn::Client::QelPatch
