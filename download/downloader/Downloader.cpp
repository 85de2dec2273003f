#include "download/downloader/Downloader.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/Process.h"
#include "core/Retry.h"
#include "core/Shortage.h"
#include "core/Strings.h"
#include "download/downloader/DownloadRequest.h"
#include "download/downloader/TransferAttempt.h"

namespace Tarn {

namespace {

DownloaderOptions WithAConnection(DownloaderOptions options) {
    options.connectionCount = std::max<uint8_t>(options.connectionCount, 1);
    return options;
}

Maybe<void> CheckRanges(const std::vector<ByteRange>& ranges) {
    uint64_t previousEnd = 0;
    for (const ByteRange& range : ranges) {
        if (range.size == 0 || range.size > std::numeric_limits<uint32_t>::max()) {
            return Failure(FailureCode::InvalidArgument, "Invalid range size");
        }
        if (range.End() < range.offset) return Failure(FailureCode::InvalidArgument, "Invalid overflowing range");
        if (range.offset < previousEnd) return Failure(FailureCode::InvalidArgument, "Invalid ranges");
        previousEnd = range.End();
    }
    return kSuccess;
}

void DeliverResult(DownloadRequest& request, const Maybe<void>& verdict) {
    if (!verdict) return request.Fail(verdict.GetFailure());
    DownloadCompletion& answer = request.transfer->completion;
    if (request.IsRangeRequest()) {
        std::get<DownloadRequest::RangeResult>(request.result).SetValue(request.assembly->TakeBuffers());
    } else if (request.IsLengthRequest()) {
        std::get<DownloadRequest::LengthResult>(request.result).SetValue(answer.contentLength);
    } else {
        std::get<DownloadRequest::FileResult>(request.result).SetValue(std::move(answer.body));
    }
}

}  // namespace

Downloader::Downloader(DownloaderOptions options, PatchLogger logger, PatchDownloader::ClientFactory createClient,
                       AddressChooser chooseAddress)
    : options_(WithAConnection(std::move(options))),
      logger_(std::move(logger)),
      createClient_(std::move(createClient)),
      chooseAddress_(std::move(chooseAddress)),
      slots_(options_.connectionCount) {
    for (ConnectionSlot& slot : slots_) {
        slot.index = static_cast<uint32_t>(freeSlots_.size());
        freeSlots_.push_back(&slot);
    }
    worker_ = std::thread([this] {
        SetThreadName("Downloader");
        FailEverything(CatchShortage([this] { return RunLoop(); }).GetFailure());
    });
}

Downloader::~Downloader() { Stop(); }

void Downloader::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stop_.Cancel();
    }
    wake_.notify_one();
    std::call_once(joined_, [&] { worker_.join(); });
}

WaitableResult<std::string> Downloader::QueueFileDownload(const std::string& url, const CancellationToken* token) {
    return Queue<std::string>(url, {}, token);
}

WaitableResult<uint64_t> Downloader::QueueRequest(const std::string& url, const CancellationToken* token) {
    return Queue<uint64_t>(url, {}, token);
}

WaitableResult<RangeBuffers> Downloader::QueueRangeRequest(const std::string& url, const std::vector<ByteRange>& ranges,
                                                           const CancellationToken* token) {
    if (ranges.empty()) return MakeReadyResult<RangeBuffers>(RangeBuffers());
    if (Maybe<void> valid = CheckRanges(ranges); !valid) return MakeReadyResult<RangeBuffers>(valid.GetFailure());
    return Queue<RangeBuffers>(url, ranges, token);
}

template <class T>
WaitableResult<T> Downloader::Queue(const std::string& url, std::vector<ByteRange> ranges,
                                    const CancellationToken* token) {
    WaitableResult<T> result;
    auto request = std::make_unique<DownloadRequest>();
    request->url = url;
    for (const ByteRange& range : ranges) request->totalSize += range.size;
    request->ranges = std::move(ranges);
    request->buffers = &rangeBuffers_;
    request->result = result;
    request->cancelToken = token;

    const std::lock_guard lock(mutex_);
    if (endReason_.IsSet()) return MakeReadyResult<T>(endReason_);
    pending_.push_back(std::move(request));
    wake_.notify_one();
    return result;
}

void Downloader::QueueCompletedRequest(DownloadRequest& request) {
    {
        const std::lock_guard lock(mutex_);
        completed_.push_back(&request);
    }
    wake_.notify_one();
}

// Only a stop ends it, and so it never succeeds.
Maybe<void> Downloader::RunLoop() {
    for (std::vector<DownloadRequest*> completed; WaitForWork(completed);) {
        for (DownloadRequest* request : completed) CompleteDownloadRequest(*request);
        // Tokens and stalls wake nobody. Looking only now and then keeps a long queue from making the loop quadratic.
        if (SteadyNow() >= nextCheck_) {
            CancelStalledRequests();
            DropCancelledRequests();
            nextCheck_ = SteadyNow() + kCancellationPollInterval;
        }
        if (DownloadRequest* request = TakeNextRequest()) OpenServerConnection(*request);
    }
    return MakeCancelledFailure();
}

// Takes the finished attempts once there is anything to do. False when the downloader stops.
bool Downloader::WaitForWork(std::vector<DownloadRequest*>& completed) {
    const bool hasFreeSlot = !freeSlots_.empty();
    const auto hasWork = [&] {
        return stop_.IsCancelled() || !completed_.empty() || (hasFreeSlot && !pending_.empty());
    };
    std::unique_lock lock(mutex_);
    if (active_.empty()) {
        wake_.wait(lock, hasWork);
    } else {
        const bool canRetry = hasFreeSlot && !retries_.empty();
        wake_.wait_until(lock, canRetry ? std::min(nextCheck_, retries_.begin()->first) : nextCheck_, hasWork);
    }
    completed = std::exchange(completed_, {});
    return !stop_.IsCancelled();
}

// The request whose turn it is, or null when there is none or no slot for it.
DownloadRequest* Downloader::TakeNextRequest() {
    if (freeSlots_.empty()) return nullptr;
    if (!retries_.empty() && retries_.begin()->first <= SteadyNow()) return retries_.extract(retries_.begin()).mapped();

    const std::lock_guard lock(mutex_);
    if (pending_.empty()) return nullptr;
    DownloadRequest* request = pending_.front().get();
    request->id = nextRequestId_++;
    active_.emplace(request->id, std::move(pending_.front()));
    pending_.pop_front();
    return request;
}

void Downloader::OpenServerConnection(DownloadRequest& request) {
    if (IsCancelled(request.cancelToken)) return active_.extract(request.id).mapped()->Fail(MakeCancelledFailure());

    ConnectionSlot& slot = *freeSlots_.back();
    freeSlots_.pop_back();
    request.transfer.emplace(slot);
    request.PrepareAttempt();
    const auto failUnsent = [&](Failure failure) {
        request.transfer->completion.failure = std::move(failure);
        QueueCompletedRequest(request);
    };

    const std::string hostname(TrimChars(ParseUrlHostPort(request.url).host, "[]"));
    Maybe<std::string> address = chooseAddress_(hostname, slot.index, slot.lastOutcome, &stop_);
    if (!address) {
        const Failure& failure = AddFailureContext(address.GetFailure(), "Error resolving {hostname}", hostname);
        if (!IsCancelled(failure)) {
            LogFailureEvent(logger_, LogLevel::Warn, 0, "downloader.name_resolution_failed", failure);
        }
        if (!ScheduleRetry(request)) failUnsent(failure);
        return;
    }
    slot.lastOutcome.address = *address;

    const Route route = ChooseRoute(options_, logger_, request.url, *address);
    const auto connected =
        slot.Connect(ParseUrlHostPort(route.url), *address, options_.httpClientOptions, createClient_);
    if (!connected) return failUnsent(connected.GetFailure());
    StartTransfer(options_, logger_, request, route, [this, &request] { QueueCompletedRequest(request); });
}

void Downloader::CompleteDownloadRequest(DownloadRequest& request) {
    const Maybe<void> verdict = JudgeTransfer(options_, logger_, request);
    if (!verdict && !request.transfer->cancelled && ScheduleRetry(request)) return;
    DeliverResult(request, verdict);
    freeSlots_.push_back(&request.transfer->slot);
    active_.erase(active_.find(request.id));
}

// Ends the failed attempt and books the next. False, with nothing changed, when the retries are used up. What the
// attempt brought is kept, and one that brought anything new starts the back-off afresh: its retry is due at once.
bool Downloader::ScheduleRetry(DownloadRequest& request) {
    const RetryPolicy policy{options_.maxRetries, options_.retryBaseDelaySeconds, options_.retryMaxDelaySeconds};
    const DownloadCompletion& answer = request.transfer->completion;
    const bool advanced = answer.rangeState && answer.rangeState->GetCounters().writtenBytes > 0;
    if (advanced) {
        // A server that answers only some of the ranges is asked for no more than that from now on.
        const uint32_t parts = answer.rangeState->PartCount();
        if (answer.rangeState->IsClosed() && parts < request.attemptRanges.size()) request.rangeLimit = parts;
        request.retries = 0;
    }
    if (!policy.AllowsRetry(request.retries)) return false;
    const SteadyTime due = advanced ? SteadyNow() : SteadyNow() + FromSeconds(policy.DelaySeconds(request.retries));
    ++request.retries;
    retries_.emplace(due, &request);
    freeSlots_.push_back(&request.transfer->slot);
    request.transfer.reset();
    return true;
}

// Breaks off the transfers that are silent or no longer wanted. They then complete like any other.
void Downloader::CancelStalledRequests() {
    const std::chrono::seconds timeout(options_.stallTimeoutSeconds);
    for (const auto& [id, request] : active_) {
        if (!request->transfer || !request->transfer->httpRequestId) continue;
        DownloadTransferState& transfer = *request->transfer;
        if (IsCancelled(request->cancelToken)) {
            transfer.cancelled = true;
        } else if (timeout != timeout.zero() && SteadyNow() - transfer.lastDataTime.load() > timeout) {
            LogVerbose(logger_, "Cancelling stalled download request with ID {id}", id);
            transfer.stalled = true;
        } else {
            continue;
        }
        transfer.slot.client->CancelRequest(*transfer.httpRequestId);
    }
}

// Completes the requests that their callers gave up while they waited for a slot or a retry.
void Downloader::DropCancelledRequests() {
    std::vector<std::unique_ptr<DownloadRequest>> dropped;
    std::erase_if(retries_, [&](const auto& retry) {
        if (!IsCancelled(retry.second->cancelToken)) return false;
        dropped.push_back(std::move(active_.extract(retry.second->id).mapped()));
        return true;
    });
    {
        const std::lock_guard lock(mutex_);
        for (auto& request : pending_) {
            if (IsCancelled(request->cancelToken)) dropped.push_back(std::move(request));
        }
        std::erase(pending_, nullptr);
    }
    for (const auto& request : dropped) request->Fail(MakeCancelledFailure());
}

void Downloader::FailEverything(const Failure& reason) {
    {
        const std::lock_guard lock(mutex_);
        endReason_ = reason;
    }
    for (const auto& [id, request] : active_) {
        if (!request->transfer || !request->transfer->httpRequestId) continue;
        LogVerbose(logger_, "Cancelling download request with ID {id}", id);
        request->transfer->slot.client->CancelRequest(*request->transfer->httpRequestId);
    }
    // With the clients gone no callback can reach a request, and nothing more is queued.
    slots_.clear();
    for (const auto& [id, request] : active_) request->Fail(reason);
    for (const auto& request : pending_) request->Fail(reason);
}

}  // namespace Tarn
