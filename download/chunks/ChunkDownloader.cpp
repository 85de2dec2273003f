#include "download/chunks/ChunkDownloader.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/Process.h"
#include "core/Shortage.h"
#include "core/WorkerPool.h"
#include "data/Bundle.h"
#include "data/Path.h"
#include "data/ReleaseManifest.h"
#include "download/chunks/ChunkDecoder.h"
#include "download/chunks/ChunkQueue.h"

namespace Tarn {

namespace {

Maybe<ChunkDownloadEntry> MakeEntry(const ReleaseManifest* manifest, uint64_t chunkId, uint8_t group, bool decompress) {
    TARN_ASSIGN(const uint8_t hashType, GetChunkHashType(manifest));
    const ManifestChunk* chunk = manifest->FindChunk(chunkId);
    if (!chunk) return Failure(FailureCode::InvalidArgument, "Unknown chunk");
    return ChunkDownloadEntry{*chunk, manifest->GetBundlePosition(chunk->bundleId), group, hashType, decompress};
}

Maybe<std::string_view> FindChunkBytes(const ChunkDownloadEntry& entry, const RangeBuffers& buffers) {
    if (entry.rangeIndex >= buffers.size() ||
        entry.offsetInRange + entry.chunk.compressedSize > buffers[entry.rangeIndex].size()) {
        return MakeFailure(FailureCode::DownloadedCorruptData, "Chunk {chunkId@hex} is missing from the download",
                           entry.chunk.id);
    }
    return buffers[entry.rangeIndex].View().substr(entry.offsetInRange, entry.chunk.compressedSize);
}

std::vector<ChunkDecoder> MakeDecoders(ThreadCount threads) {
    const auto buffers = std::make_shared<BufferPool>(kMiB);
    std::vector<ChunkDecoder> decoders;
    for (uint32_t i = threads.Resolve(); i > 0; --i) decoders.emplace_back(buffers);
    return decoders;
}

void FailAll(std::span<const ChunkDownloadEntry> entries, const Failure& failure) {
    for (const ChunkDownloadEntry& entry : entries) entry.result.SetFailure(failure);
}

}  // namespace

class ChunkDownloader::Worker {
public:
    Worker(const ChunkDownloaderOptions& options, PatchLogger logger, RangeDownloadFunction downloadRanges,
           std::string bundleBaseUrl, ThreadCount decoderThreads)
        : options_(options),
          logger_(std::move(logger)),
          downloadRanges_(std::move(downloadRanges)),
          bundleBaseUrl_(std::move(bundleBaseUrl)),
          decoders_(MakeDecoders(decoderThreads)),
          pool_({
              .threadName = "ChunkDecoder",
              .threads = static_cast<uint32_t>(decoders_.size()),
              .run = [this](const DecodeJob& job, uint32_t thread) { Decode(job, decoders_[thread]); },
              .sizeOf =
                  [](const DecodeJob& job) { return job.request->request.entries[job.index].chunk.compressedSize; },
          }),
          thread_([this] { Run(); }) {}

    std::vector<ChunkResult> DownloadChunks(const ReleaseManifest* manifest, std::span<const uint64_t> chunkIds,
                                            uint8_t group, bool decompress) {
        std::vector<ChunkResult> results;
        std::vector<ChunkDownloadEntry> entries;
        for (const uint64_t chunkId : chunkIds) {
            Maybe<ChunkDownloadEntry> entry = MakeEntry(manifest, chunkId, group, decompress);
            results.push_back(entry ? entry->result : MakeReadyResult<Buffer>(entry.GetFailure()));
            if (entry) entries.push_back(std::move(*entry));
        }

        // All at once, so that the worker sees neighbours together. Nobody waits on these results yet.
        const std::lock_guard lock(shared_->mutex);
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
            const std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->wake.notify_one();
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

    // A request from its issue until its last chunk has its result.
    struct InFlight {
        BundleRangeRequest request;
        std::optional<Maybe<RangeBuffers>> answer;  // once it has come
        // Under the shared mutex: what the decoders made of each entry, and how many of them have their result.
        std::vector<std::optional<Maybe<Buffer>>> chunks;
        size_t completed = 0;
    };

    struct DecodeJob {
        InFlight* request = nullptr;
        size_t index = 0;  // of the entry
    };

    void Run() {
        SetThreadName("ChunkDownloader");
        const Maybe<void> ended = CatchShortage([this]() -> Maybe<void> {
            for (;;) {
                TARN_ASSIGN(const bool more, Step());
                if (!more) return MakeCancelledFailure();
            }
        });
        pool_.Stop();  // what the decoders have taken they finish; nothing else touches the requests then
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->endReason = ended.GetFailure();
        }
        FailAll(shared_->queue.TakeAll(), ended.GetFailure());  // nobody else touches the queue any more
        // Results that are complete keep their data.
        for (const auto& [number, inFlight] : inFlight_) FailAll(inFlight.request.entries, ended.GetFailure());
    }

    // Waits for one thing to do and does it; false on a stop. Issuing goes first, to keep the network busy, then
    // handing answers to the decoders, to keep them busy.
    Maybe<bool> Step() {
        std::unique_lock lock(shared_->mutex);
        shared_->wake.wait(lock, [&] {
            return shared_->stopping || CanIssueRequest() || !shared_->answers.empty() || FrontIsReady();
        });
        if (shared_->stopping) return false;
        if (CanIssueRequest()) {
            const uint64_t number = nextRequestNumber_++;
            InFlight& inFlight = inFlight_[number];
            inFlight.request = shared_->queue.BuildBundleRequest(options_);
            lock.unlock();
            IssueBundleRequest(number, inFlight.request);
        } else if (!shared_->answers.empty()) {
            auto answer = shared_->answers.extract(shared_->answers.begin());
            lock.unlock();
            TakeAnswer(answer.key(), std::move(answer.mapped()));
        } else {
            TARN_TRY(CompleteFront(lock));
        }
        return true;
    }

    // Under the mutex.
    bool CanIssueRequest() const {
        return !shared_->queue.empty() && (inFlight_.empty() || outstandingBytes_ < options_.maxOutstandingBytes);
    }

    // Under the mutex: whether the oldest answered request has a result to complete.
    bool FrontIsReady() const {
        if (decoding_.empty()) return false;
        const InFlight& front = inFlight_.at(decoding_.front());
        return !*front.answer || front.chunks[front.completed].has_value();
    }

    void IssueBundleRequest(uint64_t number, const BundleRangeRequest& request) {
        outstandingBytes_ += request.size;
        EmitRequestEvent("chunk_downloader.request_issued",
                         "Issuing {size}-byte {ranges}-range download for {chunks} chunks from bundle {bundleId@hex} "
                         "with {outstandingBytes} outstanding bytes and {compressedBytes}/{uncompressedBytes} queued "
                         "bytes",
                         request);
        downloadRanges_(JoinPath(bundleBaseUrl_, BundleFileName(request.bundleId)), request.ranges, nullptr)
            .Then([shared = shared_, number](Maybe<RangeBuffers> answer) {
                const std::lock_guard lock(shared->mutex);
                shared->answers.emplace(number, std::move(answer));
                shared->wake.notify_one();
            });
    }

    // Hands the chunks of an answer to the decoders. Their results complete in order, request after request, and the
    // request's bytes count as outstanding until the last of them.
    void TakeAnswer(uint64_t number, Maybe<RangeBuffers> answer) {
        InFlight& inFlight = inFlight_.at(number);
        const bool received = answer.Ok();
        inFlight.chunks.resize(inFlight.request.entries.size());
        inFlight.answer = std::move(answer);
        decoding_.push_back(number);
        if (!received) return;
        EmitRequestEvent("chunk_downloader.request_completed",
                         "Completed {size}-byte {ranges}-range download for {chunks} chunks from bundle {bundleId@hex} "
                         "with {outstandingBytes} outstanding bytes and {compressedBytes}/{uncompressedBytes} queued "
                         "bytes",
                         inFlight.request);
        std::vector<DecodeJob> jobs;
        jobs.reserve(inFlight.request.entries.size());
        for (size_t i = 0; i < inFlight.request.entries.size(); ++i) jobs.push_back({&inFlight, i});
        pool_.Submit(std::move(jobs));
    }

    // On a decoder thread.
    void Decode(const DecodeJob& job, ChunkDecoder& decoder) {
        InFlight& inFlight = *job.request;
        Maybe<Buffer> data = CatchShortage(
            [&] { return ExtractChunk(inFlight.request.entries[job.index], **inFlight.answer, decoder); });
        const std::lock_guard lock(shared_->mutex);
        inFlight.chunks[job.index] = std::move(data);
        if (job.index == inFlight.completed) shared_->wake.notify_one();
    }

    // Completes the results of the oldest answered request that are ready, in order, and lets the request go after
    // its last. Fails when a decoder ran short, which ends the worker.
    Maybe<void> CompleteFront(std::unique_lock<std::mutex>& lock) {
        const uint64_t number = decoding_.front();
        InFlight& inFlight = inFlight_.at(number);
        std::vector<Maybe<Buffer>> ready;
        while (inFlight.completed < inFlight.chunks.size() && inFlight.chunks[inFlight.completed]) {
            ready.push_back(std::move(*inFlight.chunks[inFlight.completed++]));
        }
        const bool last = inFlight.completed == inFlight.chunks.size() || !*inFlight.answer;
        lock.unlock();

        if (!*inFlight.answer) {
            FailBundleRequest(inFlight.request, inFlight.answer->GetFailure());
        } else {
            const size_t first = inFlight.completed - ready.size();
            for (size_t i = 0; i < ready.size(); ++i) {
                if (!ready[i] && IsShortage(ready[i].GetFailure())) return ready[i].GetFailure();
                CompleteChunk(inFlight.request.entries[first + i], std::move(ready[i]));
            }
        }
        if (!last) return kSuccess;
        outstandingBytes_ -= inFlight.request.size;
        decoding_.pop_front();
        inFlight_.erase(number);  // only now, so that an exception loses none of its chunks
        return kSuccess;
    }

    void CompleteChunk(ChunkDownloadEntry& entry, Maybe<Buffer> data) {
        if (!data && Retry(entry, data.GetFailure())) return;
        LogVerbose<2>(logger_, "Download for {size}-byte chunk {chunkId@hex} completed", entry.chunk.compressedSize,
                      entry.chunk.id);
        entry.result.SetResult(std::move(data));
    }

    // The range download has done all the retrying that is wanted.
    void FailBundleRequest(const BundleRangeRequest& request, Failure failure) {
        FailAll(request.entries, failure);
        AddFailureContext(failure,
                          "{size}-byte {ranges}-range download for {chunks} chunks from bundle {bundleId@hex} failed",
                          request.size, request.ranges.size(), request.entries.size(), request.bundleId);
        LogFailureError(logger_, failure);
    }

    // On a decoder thread, so it touches nothing but the entry, the answer and the decoder.
    static Maybe<Buffer> ExtractChunk(const ChunkDownloadEntry& entry, const RangeBuffers& buffers,
                                      ChunkDecoder& decoder) {
        TARN_ASSIGN(const std::string_view bytes, FindChunkBytes(entry, buffers));
        if (!entry.decompress) return Buffer(std::string(bytes));
        return decoder.DecompressAndVerifyChunk(bytes, entry.chunk.id, entry.chunk.uncompressedSize, entry.hashType);
    }
    // Queues a damaged chunk again. False when it has had its retries, or somebody else has queued it meanwhile.
    bool Retry(ChunkDownloadEntry& entry, const Failure& failure) {
        if (options_.maxRetries >= 0 && entry.attempts++ >= options_.maxRetries) return false;
        LogFailureWarning(logger_, failure);
        LogStructuredEvent(logger_, "chunk_downloader.chunk_download_retried",
                           "Retrying failed download for {size}-byte chunk {chunkId@hex}", entry.chunk.compressedSize,
                           entry.chunk.id);
        const std::lock_guard lock(shared_->mutex);
        return shared_->queue.Add(entry);
    }

    void EmitRequestEvent(std::string_view event, StaticText format, const BundleRangeRequest& request) {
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

    // The thread's own, but for what the decoders write under the shared mutex.
    std::map<uint64_t, InFlight> inFlight_;  // by request number
    std::deque<uint64_t> decoding_;          // the answered requests, in the order in which their results complete
    uint64_t nextRequestNumber_ = 0;
    uint64_t outstandingBytes_ = 0;

    std::vector<ChunkDecoder> decoders_;  // one per pool thread
    WorkerPool<DecodeJob> pool_;

    std::once_flag joined_;
    std::thread thread_;
};

ChunkDownloader::ChunkDownloader(const ChunkDownloaderOptions& options, PatchLogger logger,
                                 RangeDownloadFunction downloadRanges, std::string bundleBaseUrl,
                                 ThreadCount decoderThreads)
    : worker_(std::make_unique<Worker>(options, std::move(logger), std::move(downloadRanges), std::move(bundleBaseUrl),
                                       decoderThreads)) {}

ChunkDownloader::~ChunkDownloader() { Stop(); }

std::vector<ChunkResult> ChunkDownloader::DownloadChunks(const ReleaseManifest* manifest,
                                                         std::span<const uint64_t> chunkIds, uint8_t group) {
    return worker_->DownloadChunks(manifest, chunkIds, group, /*decompress=*/true);
}

std::vector<ChunkResult> ChunkDownloader::DownloadChunksForSeeding(const ReleaseManifest* manifest,
                                                                   std::span<const uint64_t> chunkIds, uint8_t group) {
    return worker_->DownloadChunks(manifest, chunkIds, group, /*decompress=*/false);
}

void ChunkDownloader::Stop() { worker_->Stop(); }

}  // namespace Tarn
