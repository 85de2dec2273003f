#include "plugin/PatchEvents.h"

namespace Tarn::Client::QelPatch {
namespace {

// The fields of every request that has ended, however it did.
template <class Event>
EventSchema<Event> RequestSchema() {
    return {
        {"remoteId", &Event::remoteId}, {"server", &Event::server}, {"cdn", &Event::cdn},
        {"url", &Event::url},           {"cache", &Event::cache},   {"connection", &Event::connection},
        {"size", &Event::size},         {"ranges", &Event::ranges}, {"duration", &Event::duration},
        {"ttfb", &Event::ttfb},
    };
}

}  // namespace

EventSchema<RepairEvent> RepairEvent::Schema() { return {{kFailureCodeField, &RepairEvent::failureCode_int}}; }

EventSchema<RequestCompletedEvent> RequestCompletedEvent::Schema() { return RequestSchema<RequestCompletedEvent>(); }

EventSchema<RequestFailedEvent> RequestFailedEvent::Schema() {
    using Event = RequestFailedEvent;
    EventSchema<Event> schema = RequestSchema<Event>();
    schema.insert(schema.end(), {
                                    {"downloadedBytes", &Event::downloadedBytes},
                                    {"errorCode", &Event::errorCode},
                                    {"responseCode", &Event::responseCode},
                                    {"stalled", &Event::stalled},
                                    {"certCount", &Event::certCount},
                                    {"certSubject", &Event::certSubject},
                                    {"certIssuer", &Event::certIssuer},
                                    {"certSerial", &Event::certSerial},
                                });
    return schema;
}

DownloadFailure ToDownloadFailure(const RequestFailedEvent& event, std::string message) {
    return {
        .message = std::move(message),
        .cdn = event.cdn,
        .server = event.server,
        .url = event.url,
        .remoteId = event.remoteId,
        .cache = event.cache,
        .size = event.size,
        .downloadedBytes = event.downloadedBytes,
        .duration = event.duration,
        .ttfb = event.ttfb,
        .errorCode = static_cast<int32_t>(event.errorCode),
        .responseCode = static_cast<int32_t>(event.responseCode),
        .ranges = static_cast<uint32_t>(event.ranges),
        .stalled = event.stalled,
        .certCount = static_cast<uint32_t>(event.certCount),
        .certSubject = event.certSubject,
        .certIssuer = event.certIssuer,
        .certSerial = event.certSerial,
    };
}

EventSchema<RangeRequestDataReceivedEvent> RangeRequestDataReceivedEvent::Schema() {
    using Event = RangeRequestDataReceivedEvent;
    return {{"id", &Event::id}, {"receivedBytes", &Event::receivedBytes}};
}

EventSchema<RangeRequestIgnoredEvent> RangeRequestIgnoredEvent::Schema() {
    using Event = RangeRequestIgnoredEvent;
    return {{"size", &Event::size}, {"payloadBytes", &Event::payloadBytes}};
}

EventSchema<NameResolutionFailed> NameResolutionFailed::Schema() {
    return {{"hostname", &NameResolutionFailed::hostname}, {"errorCode", &NameResolutionFailed::errorCode}};
}

EventSchema<ResolverFallbackEvent> ResolverFallbackEvent::Schema() {
    return {{"hostname", &ResolverFallbackEvent::hostname}};
}

EventSchema<ChunkEvent> ChunkEvent::Schema() { return {{"size", &ChunkEvent::size}}; }

EventSchema<ChunkDownloaderRequestEvent> ChunkDownloaderRequestEvent::Schema() {
    using Event = ChunkDownloaderRequestEvent;
    return {{"outstandingBytes", &Event::outstandingBytes},
            {"compressedBytes", &Event::compressedBytes},
            {"uncompressedBytes", &Event::uncompressedBytes}};
}

EventSchema<DownloadChunkEvent> DownloadChunkEvent::Schema() {
    return {{"size", &DownloadChunkEvent::size}, {"chunks", &DownloadChunkEvent::chunks}};
}

}  // namespace Tarn::Client::QelPatch
