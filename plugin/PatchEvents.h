// The events of the patching library that the download statistics are made from. Each member is read from the field of
// its name, which must have exactly the member's type.
#pragma once

#include <cstdint>
#include <string>

#include "core/TypedEvent.h"
#include "plugin/DownloadStatistics.h"

namespace Tarn::Client::QelPatch {

// A partial or a full repair begins. The event's text is the failure that led to it.
struct RepairEvent {
    int64_t failureCode_int = 0;
    static EventSchema<RepairEvent> Schema();
};

struct RequestStartedEvent {
    static EventSchema<RequestStartedEvent> Schema() { return {}; }
};

struct RequestCompletedEvent {
    std::string remoteId;
    std::string server;
    std::string cdn;
    std::string url;
    std::string cache;
    uint64_t connection = 0;
    uint64_t size = 0;
    uint64_t ranges = 0;
    double duration = 0;
    double ttfb = 0;
    static EventSchema<RequestCompletedEvent> Schema();
};

struct RequestFailedEvent : RequestCompletedEvent {
    uint64_t downloadedBytes = 0;
    int64_t errorCode = 0;
    int64_t responseCode = 0;
    bool stalled = false;
    uint64_t certCount = 0;
    std::string certSubject;
    std::string certIssuer;
    std::string certSerial;
    static EventSchema<RequestFailedEvent> Schema();
};

DownloadFailure ToDownloadFailure(const RequestFailedEvent& event, std::string message);

struct RangeRequestDataReceivedEvent {
    uint64_t id = 0;
    uint64_t receivedBytes = 0;  // so far, in this attempt
    static EventSchema<RangeRequestDataReceivedEvent> Schema();
};

struct RangeRequestIgnoredEvent {
    uint64_t size = 0;
    uint64_t payloadBytes = 0;
    static EventSchema<RangeRequestIgnoredEvent> Schema();
};

struct NameResolutionFailed {
    std::string hostname;
    int64_t errorCode = 0;
    static EventSchema<NameResolutionFailed> Schema();
};

// The resolver turns to other name servers, or to DNS over HTTPS.
struct ResolverFallbackEvent {
    std::string hostname;
    static EventSchema<ResolverFallbackEvent> Schema();
};

// A downloaded chunk is read, or has to be fetched again.
struct ChunkEvent {
    uint64_t size = 0;
    static EventSchema<ChunkEvent> Schema();
};

struct ChunkDownloaderRequestEvent {
    uint64_t outstandingBytes = 0;
    uint64_t compressedBytes = 0;
    uint64_t uncompressedBytes = 0;
    static EventSchema<ChunkDownloaderRequestEvent> Schema();
};

// The totals of all chunks that the executor has queued.
struct DownloadChunkEvent {
    uint64_t size = 0;
    uint64_t chunks = 0;
    static EventSchema<DownloadChunkEvent> Schema();
};

}  // namespace Tarn::Client::QelPatch
