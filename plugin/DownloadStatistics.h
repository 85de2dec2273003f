// What the downloads of one update check, update or repair did. Durations are in seconds.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Clock.h"
#include "core/Failure.h"

namespace Tarn::Client::QelPatch {

// The completed requests of one HTTP connection.
struct ConnectionStatistics {
    std::string cdn;  // both of the latest request
    std::string server;
    uint64_t bytes = 0;
    double durationSum = 0;
    double ttfbMean = 0;  // time to first byte
    uint32_t requests = 0;
};

// The same sums over all requests to one server address, the failed ones included.
struct ServerStatistics : ConnectionStatistics {
    uint32_t completedRequests = 0;
    uint32_t stalledRequests = 0;
    uint64_t minFileSize = std::numeric_limits<uint64_t>::max();  // both of completed requests
    uint64_t maxFileSize = 0;
    std::map<int32_t, uint32_t> curlFailures;  // counts by transfer error
    std::map<int32_t, uint32_t> httpFailures;  // counts by status
};

struct RangeRequestBytes {
    uint64_t lastReceivedBytes = 0;  // by the latest attempt
    uint64_t earlierAttemptsBytes = 0;
};

struct NameResolutionFailure {
    std::string message;
    int32_t errorCode = 0;
    std::string hostname;
};

struct DownloadFailure {
    std::string message;
    std::string cdn;
    std::string server;
    std::string url;
    std::string remoteId;
    std::string cache;
    uint64_t size = 0;
    uint64_t downloadedBytes = 0;
    double duration = 0;
    double ttfb = 0;
    int32_t errorCode = 0;     // a CURLcode
    int32_t responseCode = 0;  // an HTTP status
    uint32_t ranges = 0;
    bool stalled = false;
    uint32_t certCount = 0;
    std::string certSubject;
    std::string certIssuer;
    std::string certSerial;
};

struct DownloadStatistics {
    // These frame the range requests since the latest repair began.
    std::optional<SteadyTime> firstRangeRequestStart;
    std::optional<SteadyTime> lastRangeRequestEnd;

    // The failure that led to the latest repair of each kind.
    std::string partialRepairReason;
    FailureCode partialRepairCode = FailureCode::Unspecified;
    std::string fullRepairReason;
    FailureCode fullRepairCode = FailureCode::Unspecified;

    uint32_t requests = 0;
    uint32_t chunkRequests = 0;
    uint32_t failedRequestStreak = 0;          // failures since the last completed request
    uint32_t rangeRequestsIgnored = 0;         // answered with the whole file
    uint32_t rangeRequestsIgnoredRetried = 0;  // failed with status 200
    uint32_t dnsFallbacks = 0;
    uint32_t dohFallbacks = 0;
    uint64_t chunkRetriedBytes = 0;
    uint64_t rangeRequestsIgnoredBytes = 0;  // received beyond what was asked for

    // The chunk downloader's queue.
    uint64_t outstandingBytes = 0;
    uint64_t queuedCompressedBytes = 0;
    uint64_t queuedUncompressedBytes = 0;
    // What the executor is waiting for.
    uint64_t downloadingBytes = 0;
    uint64_t downloadingChunks = 0;

    std::map<std::string, ServerStatistics> servers;                    // by address
    std::map<uint64_t, ConnectionStatistics> connections;               // by connection ID
    std::unordered_map<uint64_t, RangeRequestBytes> rangeRequestBytes;  // by request ID
    std::vector<NameResolutionFailure> nameResolutionFailures;          // both in order of arrival
    std::vector<DownloadFailure> downloadFailures;
};

}  // namespace Tarn::Client::QelPatch
