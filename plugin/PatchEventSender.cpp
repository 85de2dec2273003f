#include "plugin/PatchEventSender.h"

#include <algorithm>
#include <utility>

#include "plugin/PatchEvents.h"

namespace Tarn::Client::QelPatch {
namespace {

using Text = const std::string&;

// After a repair has begun, only its own downloads count towards the download time.
void RestartDownloadTime(DownloadStatistics& statistics) {
    statistics.firstRangeRequestStart.reset();
    statistics.lastRangeRequestEnd.reset();
}

void OnPartialRepair(DownloadStatistics& statistics, const RepairEvent& event, Text text) {
    statistics.partialRepairReason = text;
    statistics.partialRepairCode = static_cast<FailureCode>(event.failureCode_int);
    RestartDownloadTime(statistics);
}

void OnFullRepair(DownloadStatistics& statistics, const RepairEvent& event, Text text) {
    statistics.fullRepairReason = text;
    statistics.fullRepairCode = static_cast<FailureCode>(event.failureCode_int);
    RestartDownloadTime(statistics);
}

void OnFileDownloadStarted(DownloadStatistics& statistics, const RequestStartedEvent&, Text) { ++statistics.requests; }

void OnRangeRequestStarted(DownloadStatistics& statistics, const RequestStartedEvent&, Text) {
    ++statistics.requests;
    if (!statistics.firstRangeRequestStart) statistics.firstRangeRequestStart = SteadyNow();
}

void CountRequest(ConnectionStatistics& sums, const RequestCompletedEvent& event, uint64_t receivedBytes) {
    sums.cdn = event.cdn;
    sums.server = event.server;
    sums.bytes += receivedBytes;
    sums.durationSum += event.duration;
    ++sums.requests;
    sums.ttfbMean += (event.ttfb - sums.ttfbMean) / sums.requests;
}

void OnFileDownloadCompleted(DownloadStatistics& statistics, const RequestCompletedEvent& event, Text) {
    ServerStatistics& server = statistics.servers[event.server];
    CountRequest(server, event, event.size);
    ++server.completedRequests;
    server.minFileSize = std::min(server.minFileSize, event.size);
    server.maxFileSize = std::max(server.maxFileSize, event.size);

    CountRequest(statistics.connections[event.connection], event, event.size);
    statistics.failedRequestStreak = 0;
}

void OnRangeRequestCompleted(DownloadStatistics& statistics, const RequestCompletedEvent& event, Text text) {
    OnFileDownloadCompleted(statistics, event, text);
    statistics.lastRangeRequestEnd = SteadyNow();
}

void OnFileDownloadFailed(DownloadStatistics& statistics, const RequestFailedEvent& event, Text text) {
    const DownloadFailure& failure = statistics.downloadFailures.emplace_back(ToDownloadFailure(event, text));
    ServerStatistics& server = statistics.servers[event.server];
    CountRequest(server, event, event.downloadedBytes);
    if (failure.errorCode != 0) ++server.curlFailures[failure.errorCode];
    if (failure.responseCode != 0) ++server.httpFailures[failure.responseCode];
    if (failure.stalled) ++server.stalledRequests;
    ++statistics.failedRequestStreak;
}

void OnRangeRequestFailed(DownloadStatistics& statistics, const RequestFailedEvent& event, Text text) {
    OnFileDownloadFailed(statistics, event, text);
    statistics.lastRangeRequestEnd = SteadyNow();
    if (event.responseCode == 200) ++statistics.rangeRequestsIgnoredRetried;
}

void OnRangeRequestDataReceived(DownloadStatistics& statistics, const RangeRequestDataReceivedEvent& event, Text) {
    RangeRequestBytes& bytes = statistics.rangeRequestBytes[event.id];
    // A count that hasn't grown belongs to a new attempt.
    if (event.receivedBytes <= bytes.lastReceivedBytes) bytes.earlierAttemptsBytes += bytes.lastReceivedBytes;
    bytes.lastReceivedBytes = event.receivedBytes;
}

void OnRangeRequestIgnored(DownloadStatistics& statistics, const RangeRequestIgnoredEvent& event, Text) {
    ++statistics.rangeRequestsIgnored;
    if (event.payloadBytes > event.size) statistics.rangeRequestsIgnoredBytes += event.payloadBytes - event.size;
}

void OnNameResolutionFailed(DownloadStatistics& statistics, const NameResolutionFailed& event, Text text) {
    statistics.nameResolutionFailures.push_back({text, static_cast<int32_t>(event.errorCode), event.hostname});
}

void OnDnsFallback(DownloadStatistics& statistics, const ResolverFallbackEvent&, Text) { ++statistics.dnsFallbacks; }

void OnDohFallback(DownloadStatistics& statistics, const ResolverFallbackEvent&, Text) { ++statistics.dohFallbacks; }

void OnChunkDownloadRetried(DownloadStatistics& statistics, const ChunkEvent& event, Text) {
    statistics.chunkRetriedBytes += event.size;
}

void OnChunkRequestCompleted(DownloadStatistics& statistics, const ChunkDownloaderRequestEvent& event, Text) {
    statistics.outstandingBytes = event.outstandingBytes;
    statistics.queuedCompressedBytes = event.compressedBytes;
    statistics.queuedUncompressedBytes = event.uncompressedBytes;
}

void OnChunkRequestIssued(DownloadStatistics& statistics, const ChunkDownloaderRequestEvent& event, Text text) {
    OnChunkRequestCompleted(statistics, event, text);
    ++statistics.chunkRequests;
}

void OnDownloadChunk(DownloadStatistics& statistics, const DownloadChunkEvent& event, Text) {
    statistics.downloadingBytes = event.size;
    statistics.downloadingChunks = event.chunks;
}

void OnChunkDownloadRead(DownloadStatistics& statistics, const ChunkEvent& event, Text) {
    statistics.downloadingBytes -= event.size;
    --statistics.downloadingChunks;
}

}  // namespace

template <class Event>
void PatchEventSender::RegisterPatchEvent(const std::string& name, Handler<Event> handler) {
    SubscribeTypedEvent<Event>(dispatcher_, name, Event::Schema(), [this, handler](const Event& event, Text text) {
        const std::lock_guard lock(mutex_);
        handler(statistics_, event, text);
    });
}

PatchEventSender::PatchEventSender(PatchLogger patchLog) : dispatcher_(std::move(patchLog)) {
    RegisterPatchEvent("updater.partial_repair", OnPartialRepair);
    RegisterPatchEvent("updater.full_repair", OnFullRepair);
    RegisterPatchEvent("downloader.file_download_started", OnFileDownloadStarted);
    RegisterPatchEvent("downloader.file_download_completed", OnFileDownloadCompleted);
    RegisterPatchEvent("downloader.file_download_failed", OnFileDownloadFailed);
    RegisterPatchEvent("downloader.range_request_started", OnRangeRequestStarted);
    RegisterPatchEvent("downloader.range_request_completed", OnRangeRequestCompleted);
    RegisterPatchEvent("downloader.range_request_failed", OnRangeRequestFailed);
    RegisterPatchEvent("downloader.range_request_data_received", OnRangeRequestDataReceived);
    RegisterPatchEvent("downloader.range_request_ignored", OnRangeRequestIgnored);
    RegisterPatchEvent("downloader.name_resolution_failed", OnNameResolutionFailed);
    RegisterPatchEvent("resolver.dns_fallback", OnDnsFallback);
    RegisterPatchEvent("resolver.doh_fallback", OnDohFallback);
    RegisterPatchEvent("chunk_downloader.chunk_download_retried", OnChunkDownloadRetried);
    RegisterPatchEvent("chunk_downloader.request_issued", OnChunkRequestIssued);
    RegisterPatchEvent("chunk_downloader.request_completed", OnChunkRequestCompleted);
    RegisterPatchEvent("executor.download_chunk", OnDownloadChunk);
    RegisterPatchEvent("executor.chunk_download_read", OnChunkDownloadRead);
}

DownloadStatistics PatchEventSender::SnapshotDownloadStatistics() const {
    const std::lock_guard lock(mutex_);
    return statistics_;
}

DownloadStatistics PatchEventSender::ResetDownloadStatistics() {
    const std::lock_guard lock(mutex_);
    return std::exchange(statistics_, {});
}

}  // namespace Tarn::Client::QelPatch
