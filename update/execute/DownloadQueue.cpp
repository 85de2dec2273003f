#include "update/execute/DownloadQueue.h"

namespace Tarn {
namespace {

// The queue is topped up once this part of the limit is free. Topping up after every small file would hand its chunks
// to the downloader one by one, and each would become a request of its own.
constexpr uint64_t kBatchesPerLimit = 16;

}  // namespace

DownloadQueue::DownloadQueue(const ExecutionState& state, const ChunkSource& downloadChunks)
    : state_(state), downloadChunks_(downloadChunks) {
    for (const uint64_t id : state.plan.chunksToDownload) {
        if (!state.cache.Contains(id)) toDownload_.push_back(id);
    }
    unrequested_ = toDownload_;
}

bool DownloadQueue::HasRoomForBatch() const {
    const uint64_t limit = state_.options.maxDownloadingBytes;
    return limit == 0 || bytesInFlight_ + bytesTaken_ < limit - limit / kBatchesPerLimit;
}

Maybe<void> DownloadQueue::QueueChunkDownload() {
    TARN_TRY(CheckCancelled(state_.token));
    if (unrequested_.empty() || !HasRoomForBatch()) return kSuccess;
    return IssueDownloads();
}

Maybe<void> DownloadQueue::IssueDownloads() {
    const uint64_t limit = state_.options.maxDownloadingBytes;
    size_t count = 0;
    while (count < unrequested_.size() && (limit == 0 || bytesInFlight_ + bytesTaken_ < limit)) {
        const uint64_t chunkId = unrequested_[count++];
        bytesInFlight_ += state_.manifest.FindChunk(chunkId)->uncompressedSize;
        LogStructuredEvent(
            state_.logger, "executor.download_chunk",
            "Queueing chunk {chunkId@hex} for download with {size} bytes and {chunks} chunks downloading", chunkId,
            bytesInFlight_, inFlight_.size() + count);
    }

    const std::span<const uint64_t> batch = unrequested_.first(count);
    unrequested_ = unrequested_.subspan(count);
    TARN_ASSIGN(std::vector<ChunkResult> results, RequestChunks(downloadChunks_, &state_.manifest, batch));
    for (size_t i = 0; i < count; ++i) inFlight_.emplace(batch[i], std::move(results[i]));
    return kSuccess;
}

Maybe<Buffer> DownloadQueue::DownloadNow(const ManifestChunk& chunk) {
    TARN_TRY(CheckCancelled(state_.token));
    if (!inFlight_.contains(chunk.id)) {
        TARN_ASSIGN(std::vector<ChunkResult> results,
                    RequestChunks(downloadChunks_, &state_.manifest, std::span(&chunk.id, 1)));
        inFlight_.emplace(chunk.id, std::move(results.front()));
        bytesInFlight_ += chunk.uncompressedSize;
    }
    return WaitForDownloadedChunk(chunk);
}

Maybe<Buffer> DownloadQueue::WaitForDownloadedChunk(const ManifestChunk& chunk) {
    // A slice nearly as large as the limit can use up everything that was requested before it began. What it has taken
    // leaves room for the rest of it, since a slice is no larger than the limit.
    if (inFlight_.empty()) {
        TARN_TRY(CheckCancelled(state_.token), "Error issuing chunk downloads");
        TARN_TRY(IssueDownloads(), "Error issuing chunk downloads");
    }
    const auto entry = inFlight_.extract(chunk.id);
    if (entry.empty()) return Failure(FailureCode::InvalidArgument, "Chunk is neither cached nor downloading");
    bytesInFlight_ -= chunk.uncompressedSize;
    bytesTaken_ += chunk.uncompressedSize;

    if (!entry.mapped().IsReady()) {
        LogStructuredEvent(state_.logger, "executor.chunk_download_wait",
                           "Waiting for {size}-byte download for chunk {chunkId@hex} to complete", chunk.compressedSize,
                           chunk.id);
    }
    TARN_ASSIGN(Buffer data, entry.mapped().Wait(state_.token), "Error downloading chunk");
    if (data.size() != chunk.uncompressedSize) {
        return MakeFailure(FailureCode::InvalidArgument, "Invalid downloaded chunk uncompressed size of {size} bytes",
                           data.size());
    }
    LogStructuredEvent(state_.logger, "executor.chunk_download_read", "Read {size}-byte downloaded chunk {chunkId@hex}",
                       data.size(), chunk.id);
    return data;
}

}  // namespace Tarn
