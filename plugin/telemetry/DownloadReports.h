// How downloads appear in telemetry. Any thread may call these.
#pragma once

#include <cstdint>

#include "core/Failure.h"
#include "plugin/DownloadStatistics.h"
#include "sdk/TelemetrySender.h"

namespace Tarn::Client::QelPatch {

// Reads the downloader's fields. One that is missing or of another type keeps its default.
DownloadFailure BuildDownloadReport(const Failure& failure);

// Without "patcher", which whoever sends the event sets for each event: the plug-in's telemetry context, or the sender
// of the statistics.
TelemetryFields BuildDownloadEventFields(const DownloadFailure& failure);

// Sets "cdn" and "last_host_ip" from one of the servers, if any was reached.
void AddServerFields(TelemetryFields& fields, const DownloadStatistics& statistics);

// Names a failure that has no code of its own. The downloader's table, which decides on retries, differs on purpose.
FailureCode ClassifyTransferFailure(int32_t errorCode, int32_t responseCode, bool stalled);

}  // namespace Tarn::Client::QelPatch
