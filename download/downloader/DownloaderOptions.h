// Entry header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "download/HttpClient.h"

namespace Tarn {

struct DownloaderOptions {
    // Every connection slot has a client of its own, and runs one transfer at a time on it.
    HttpClient::Options httpClientOptions{
        .maxHostConnections = 1, .requestCertificateInfo = true, .useHttp2OverTls = false};
    uint8_t connectionCount = 8;  // transfers at once; 0 counts as 1

    HttpHeaders requestHeaders;  // added to every request
    uint32_t connectTimeoutSeconds = 10;
    uint32_t maxReceiveBytesPerSecond = 0;  // of each transfer; 0 for no limit
    uint32_t socketReceiveBufferBytes = 0;  // 0 for the system's
    uint32_t stallTimeoutSeconds = 10;      // a transfer without data for longer is retried; 0 for never

    // Also bounds length requests, and what is read beyond the last range of a range request. 0 for anything below 4
    // GiB.
    uint64_t maxFileDownloadBytes = 64 * kMiB;
    // Not for the downloader itself: from this length on, the updater fetches a file in connectionCount pieces.
    uint64_t segmentedDownloadThreshold = 64 * kKiB;

    // Hosts that are asked over plain HTTP, without credentials, when they resolve to a private address.
    std::vector<std::string> httpFallbackHosts;

    int32_t maxRetries = -1;  // per request; negative for no limit
    // How often the whole file is refused as the answer to a range request, before the ranges are cut out of it.
    int32_t maxRangeNotHonoredRetries = 5;
    double retryBaseDelaySeconds = 1.0;  // doubles with every retry
    double retryMaxDelaySeconds = 30.0;
};

}  // namespace Tarn
