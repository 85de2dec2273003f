// Tells an outside measurement service what latency and throughput each CDN gave, all in the query of one GET:
//
//   URL?v=VERSION&a=ACCOUNT&x=RANDOM&r=JOB:x|200|SAMPLE|SAMPLE,JOB:x|200|SAMPLE
//
// Each connection gives at most one sample of latency, in milliseconds, and one of throughput, in kilobits per second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/DownloadStatistics.h"
#include "plugin/settings/Deployment.h"
#include "sdk/boundary/PluginConnection.h"

namespace Tarn::Client::QelPatch {

// Empty when the beacon is off or there is no sample.
std::optional<std::string> BuildBeaconUrl(const BeaconSettings& settings, const DownloadStatistics& statistics,
                                          uint32_t randomId);

// Hands the request to the host, if there is one to make, and ignores the answer. For the host's thread.
void SendCdnMeasurementBeacon(const PluginConnection& host, const BeaconSettings& settings,
                              const DownloadStatistics& statistics);

}  // namespace Tarn::Client::QelPatch
