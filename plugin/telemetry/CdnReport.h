#pragma once

#include <string>

#include "plugin/DownloadStatistics.h"
#include "sdk/TelemetrySender.h"

namespace Tarn::Client::QelPatch {

// The update or repair that made the downloads.
struct ParentOperation {
    std::string jobId;
    std::string productName;    // a solution name
    std::string operationType;  // "update" or "repair"
};

// Sends one event for each server, for each group of equal download failures and for each host name that could not be
// resolved. Any thread may call it, and blocks for a host request per event.
void SendCdnStatistics(const TelemetrySender& sender, const DownloadStatistics& statistics,
                       const ParentOperation& parent);

}  // namespace Tarn::Client::QelPatch
