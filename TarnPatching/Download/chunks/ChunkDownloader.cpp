/*
 * Downloads chunks by grouping them into range requests on bundles, all driven by one worker
 * thread. Callers queue entries under a mutex and get a waitable result for each; the worker
 * builds requests from the queue, and the answers come back through a map that wakes it again. It
 * then cuts each chunk out of its answer, decodes it if wanted, and either sets the result or
 * queues the chunk once more. Stopping joins the thread, which fails whatever is still queued or
 * in flight.
 */
#include "TarnPatching/Download/chunks/ChunkDownloader.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "TarnPatching/Data/fs/Path.h"
#include "TarnPatching/Data/release/Bundle.h"
#include "TarnPatching/Data/release/ReleaseManifest.h"
#include "TarnPatching/Download/chunks/ChunkDecoder.h"
#include "TarnPatching/Download/chunks/ChunkQueue.h"
#include "core/Shortage.h"
#include "core/system/Process.h"

namespace Tarn {

namespace {

// Fails if the manifest yields no hash type or does not know the chunk. The entry holds its own
// copy of the chunk's record.
Maybe<ChunkDownloadEntry> MakeEntry(const ReleaseManifest* manifest, uint64_t chunkId, uint8_t group, bool decompress) {
    TARN_ASSIGN(const uint8_t hashType, GetChunkHashType(manifest));
    const ManifestChunk* chunk = manifest->FindChunk(chunkId);
    if (!chunk) return Failure(FailureCode::InvalidArgument, "Unknown chunk");
    return ChunkDownloadEntry{*chunk, manifest->GetBundlePosition(chunk->bundleId), group, hashType, decompress};
}

// The view points into the buffers and is valid only as long as they are. A chunk at offset 100
// with 50 compressed bytes needs a range buffer of at least 150 bytes; a shorter one, or a range
// that is absent, counts as corrupt data.
Maybe<std::string_view> FindChunkBytes(const ChunkDownloadEntry& entry, const RangeBuffers& buffers) {
    if (entry.rangeIndex >= buffers.size() ||
        entry.offsetInRange + entry.chunk.compressedSize > buffers[entry.rangeIndex].size()) {
        return MakeFailure(FailureCode::DownloadedCorruptData, "Chunk {chunkId@hex} is missing from the download",
                           entry.chunk.id);
    }
    return buffers[entry.rangeIndex].View().substr(entry.offsetInRange, entry.chunk.compressedSize);
}

void FailAll(std::span<const ChunkDownloadEntry> entries, const Failure& failure) {
    for (const ChunkDownloadEntry& entry : entries) entry.result.SetFailure(failure);
}

}  // namespace

// The mutex guards what is in Shared; the request bookkeeping and the decoder belong to the worker
// thread and need no lock. Stop must have run before destruction, since destroying a joinable
// std::thread terminates the process.
class ChunkDownloader::Worker {
public:
    Worker(const ChunkDownloaderOptions& options, PatchLogger logger, RangeDownloadFunction downloadRanges,
           std::string bundleBaseUrl)
        : options_(options),
          logger_(std::move(logger)),
          downloadRanges_(std::move(downloadRanges)),
          bundleBaseUrl_(std::move(bundleBaseUrl)),
          thread_([this] { Run(); }) {}

    // Returns one result per ID, in the order of the IDs. A chunk that is unknown or already
    // queued fails its own result and leaves the others alone.
    std::vector<ChunkResult> DownloadChunks(const ReleaseManifest* manifest, std::span<const uint64_t> chunkIds,
                                            uint8_t group, bool decompress) {
        std::vector<ChunkResult> results;
        std::vector<ChunkDownloadEntry> entries;
        for (const uint64_t chunkId : chunkIds) {
            Maybe<ChunkDownloadEntry> entry = MakeEntry(manifest, chunkId, group, decompress);
            // The result is copied out before the entry is moved from; the copy and the entry's
            // own refer to the same outcome.
            results.push_back(entry ? entry->result : MakeReadyResult<Buffer>(entry.GetFailure()));
            if (entry) entries.push_back(std::move(*entry));
        }

        // All at once, so that the worker sees neighbours together. Nobody waits on these results yet.
        const std::lock_guard lock(shared_->mutex);
        // Once the worker has ended, nobody would take these entries from the queue, and their
        // results would never be set.
        if (shared_->endReason.IsSet()) {
            FailAll(entries, shared_->endReason);
            return results;
        }
        for (const ChunkDownloadEntry& entry : entries) {
            if (!shared_->queue.Add(entry)) {
                entry.result.SetFailure(Failure(FailureCode::InvalidArgument, "Duplicate chunk"));
            }
        }
        shared_->wake.notify_one();
        return results;
    }

    void Stop() {
        {
            // Set under the mutex, because otherwise the worker could test its condition just
            // before the change and go to sleep just after the notification.
            const std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->wake.notify_one();
        // Makes repeated calls harmless, and lets concurrent ones return only after the join. The
        // mutex is free by now, as the worker needs it to finish.
        std::call_once(joined_, [&] { thread_.join(); });
    }

private:
    // Shared with callers, and with range downloads, which may finish after the worker is gone.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        ChunkQueue queue;
        std::map<uint64_t, Maybe<RangeBuffers>> answers;  // by request number: the oldest is the first to be needed
        bool stopping = false;
        Failure endReason;  // once the worker takes no more chunks
    };

    void Run() {
        SetThreadName("ChunkDownloader");
        // The lambda itself returns nothing but a failure, so there is a reason to hand on after
        // an ordinary stop too.
        const Maybe<void> ended = CatchShortage([this]() -> Maybe<void> {
            while (Step()) continue;
            return MakeCancelledFailure();
        });
        {
            // This closes the queue to callers: entries added before it are taken out and failed
            // below, and a later call sees the reason and fails its own.
            const std::lock_guard lock(shared_->mutex);
            shared_->endReason = ended.GetFailure();
        }
        FailAll(shared_->queue.TakeAll(), ended.GetFailure());  // nobody else touches the queue any more
        // Answers to these requests may still arrive, but they only land in the shared map, where
        // nobody reads them.
        for (const auto& [number, request] : inFlight_) FailAll(request.entries, ended.GetFailure());
    }

    // Waits for one thing to do and does it; false on a stop. Issuing goes first, to keep the network busy.
    bool Step() {
        std::unique_lock lock(shared_->mutex);
        // A stop wins over both kinds of work, so answers that are already waiting are then left
        // unprocessed.
        shared_->wake.wait(lock, [&] { return shared_->stopping || CanIssueRequest() || !shared_->answers.empty(); });
        if (shared_->stopping) return false;
        if (CanIssueRequest()) {
            const uint64_t number = nextRequestNumber_++;
            // The request is recorded before it is sent, so that Run can fail its chunks if
            // sending throws. The reference stays good without the lock, because map nodes do not
            // move and only this thread changes the map.
            const BundleRangeRequest& request = inFlight_[number] = shared_->queue.BuildBundleRequest(options_);
            // EmitRequestEvent locks the same mutex, which is not recursive, so holding on to it
            // here would deadlock.
            lock.unlock();
            IssueBundleRequest(number, request);
        } else {
            // Takes the lowest number: if answers 7 and 5 are both waiting, 5 is handled first.
            const auto answer = shared_->answers.extract(shared_->answers.begin());
            lock.unlock();
            CompleteBundleRequest(inFlight_.at(answer.key()), answer.mapped());
            inFlight_.erase(answer.key());  // only now, so that an exception loses none of its chunks
        }
        return true;
    }

    // Under the mutex.
    bool CanIssueRequest() const {
        // The limit is compared before the next request is built, so that request may overshoot
        // it: with a limit of 100 and 90 bytes outstanding, one of 40 still goes out, making 130.
        // With nothing in flight a request is issued whatever the limit, or a limit of 0 would
        // stall the queue for ever.
        return !shared_->queue.empty() && (inFlight_.empty() || outstandingBytes_ < options_.maxOutstandingBytes);
    }

    void IssueBundleRequest(uint64_t number, const BundleRangeRequest& request) {
        // Added before the event, so that the reported total includes this request.
        outstandingBytes_ += request.size;
        EmitRequestEvent("chunk_downloader.request_issued",
                         "Issuing {size}-byte {ranges}-range download for {chunks} chunks from bundle {bundleId@hex} "
                         "with {outstandingBytes} outstanding bytes and {compressedBytes}/{uncompressedBytes} queued "
                         "bytes",
                         request);
        // The continuation holds the shared state and a number, not the worker or the request,
        // because it may run after both are gone. It only stores the answer; the decoding is left
        // to the worker thread.
        downloadRanges_(JoinPath(bundleBaseUrl_, BundleFileName(request.bundleId)), request.ranges, nullptr)
            .Then([shared = shared_, number](Maybe<RangeBuffers> answer) {
                const std::lock_guard lock(shared->mutex);
                shared->answers.emplace(number, std::move(answer));
                shared->wake.notify_one();
            });
    }

    void CompleteBundleRequest(BundleRangeRequest& request, const Maybe<RangeBuffers>& answer) {
        // Taken back before the outcome is looked at, so that a failed request also makes room for
        // the next one.
        outstandingBytes_ -= request.size;
        if (!answer) return FailBundleRequest(request, answer.GetFailure());
        EmitRequestEvent("chunk_downloader.request_completed",
                         "Completed {size}-byte {ranges}-range download for {chunks} chunks from bundle {bundleId@hex} "
                         "with {outstandingBytes} outstanding bytes and {compressedBytes}/{uncompressedBytes} queued "
                         "bytes",
                         request);
        for (ChunkDownloadEntry& entry : request.entries) {
            Maybe<Buffer> data = ExtractChunk(entry, *answer);
            // A chunk that is queued again keeps its result unset, so its caller goes on waiting
            // for the next attempt. Otherwise the result gets the data or the last failure.
            if (!data && Retry(entry, data.GetFailure())) continue;
            LogVerbose<2>(logger_, "Download for {size}-byte chunk {chunkId@hex} completed", entry.chunk.compressedSize,
                          entry.chunk.id);
            entry.result.SetResult(std::move(data));
        }
    }

    // The range download has done all the retrying that is wanted.
    void FailBundleRequest(const BundleRangeRequest& request, Failure failure) {
        // The results are failed first, so callers see the plain failure and only the log gets the
        // request's context.
        FailAll(request.entries, failure);
        AddFailureContext(failure,
                          "{size}-byte {ranges}-range download for {chunks} chunks from bundle {bundleId@hex} failed",
                          request.size, request.ranges.size(), request.entries.size(), request.bundleId);
        LogFailureError(logger_, failure);
    }

    Maybe<Buffer> ExtractChunk(const ChunkDownloadEntry& entry, const RangeBuffers& buffers) {
        TARN_ASSIGN(const std::string_view bytes, FindChunkBytes(entry, buffers));
        // Copied, because the view ends with the answer. For such a chunk only the presence of its
        // bytes has been checked.
        if (!entry.decompress) return Buffer(std::string(bytes));
        return decoder_.DecompressAndVerifyChunk(bytes, entry.chunk.id, entry.chunk.uncompressedSize, entry.hashType);
    }

    // Queues a damaged chunk again. False when it has had its retries, or somebody else has queued it meanwhile.
    bool Retry(ChunkDownloadEntry& entry, const Failure& failure) {
        // A negative maximum means no limit. With a maximum of 2, an entry with 0 attempts is
        // queued again with 1 and then with 2, and is given up at its third failure.
        if (options_.maxRetries >= 0 && entry.attempts++ >= options_.maxRetries) return false;
        LogFailureWarning(logger_, failure);
        LogStructuredEvent(logger_, "chunk_downloader.chunk_download_retried",
                           "Retrying failed download for {size}-byte chunk {chunkId@hex}", entry.chunk.compressedSize,
                           entry.chunk.id);
        const std::lock_guard lock(shared_->mutex);
        return shared_->queue.Add(entry);
    }

    void EmitRequestEvent(std::string_view event, StaticText format, const BundleRangeRequest& request) {
        // The lock covers just the copying of the totals, so that logging does not hold up
        // callers.
        std::unique_lock lock(shared_->mutex);
        const ChunkQueue::Totals queued = shared_->queue.GetTotals();
        lock.unlock();
        LogStructuredEvent(logger_, LogLevel::Okay, 1, event, {}, format, request.size, request.ranges.size(),
                           request.entries.size(), request.bundleId, outstandingBytes_, queued.compressedBytes,
                           queued.uncompressedBytes);
    }

    const ChunkDownloaderOptions options_;
    const PatchLogger logger_;
    const RangeDownloadFunction downloadRanges_;
    const std::string bundleBaseUrl_;
    const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();

    // The thread's own.
    std::map<uint64_t, BundleRangeRequest> inFlight_;  // by request number
    uint64_t nextRequestNumber_ = 0;
    uint64_t outstandingBytes_ = 0;
    ChunkDecoder decoder_;

    std::once_flag joined_;
    // Declared last, because the thread starts in the initializer list and uses the other members
    // at once.
    std::thread thread_;
};

ChunkDownloader::ChunkDownloader(const ChunkDownloaderOptions& options, PatchLogger logger,
                                 RangeDownloadFunction downloadRanges, std::string bundleBaseUrl)
    : worker_(
          std::make_unique<Worker>(options, std::move(logger), std::move(downloadRanges), std::move(bundleBaseUrl))) {}

// Joins the thread while the worker still exists.
ChunkDownloader::~ChunkDownloader() { Stop(); }

std::vector<ChunkResult> ChunkDownloader::DownloadChunks(const ReleaseManifest* manifest,
                                                         std::span<const uint64_t> chunkIds, uint8_t group) {
    return worker_->DownloadChunks(manifest, chunkIds, group, /*decompress=*/true);
}

// Delivers the chunks in their compressed form.
std::vector<ChunkResult> ChunkDownloader::DownloadChunksForSeeding(const ReleaseManifest* manifest,
                                                                   std::span<const uint64_t> chunkIds, uint8_t group) {
    return worker_->DownloadChunks(manifest, chunkIds, group, /*decompress=*/false);
}

void ChunkDownloader::Stop() { worker_->Stop(); }

}  // namespace Tarn
