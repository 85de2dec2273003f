// Entry header.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/PatchLogger.h"
#include "core/WaitableResult.h"
#include "download/TransferOutcome.h"
#include "download/downloader/ByteRange.h"
#include "download/downloader/Client.h"
#include "download/downloader/DownloaderOptions.h"

namespace Tarn {

struct ConnectionSlot;
struct DownloadRequest;

// Picks the address for a slot's next transfer, on the downloader's thread.
// Usually std::bind_front(&ResolverHolder::ChooseAddress, &resolver).
using AddressChooser = std::function<Maybe<std::string>(const std::string& hostname, uint32_t slotIndex,
                                                        const TransferOutcome& lastOutcome, const CancellationToken*)>;

// Fetches files and byte ranges over a fixed number of connections, and retries failed and stalled attempts with
// back-off. Requests start in the order they were queued, but a retry that is due goes first.
//
// Any thread may queue, also from a continuation. Results complete on the downloader's thread with no lock held: with
// the data, with Cancelled, or with the last attempt's failure once the retries are used up. A request's token may be
// null, and must last until its result completes. When the downloader's thread runs short of memory or threads, every
// open and later request fails with that.
class Downloader {
public:
    Downloader(DownloaderOptions options, PatchLogger logger, PatchDownloader::ClientFactory createClient,
               AddressChooser chooseAddress);
    ~Downloader();

    // The options in force, in which connectionCount is at least 1.
    const DownloaderOptions& GetOptions() const { return options_; }

    WaitableResult<std::string> QueueFileDownload(const std::string& url, const CancellationToken* token);

    // Asks only for the file's length, which is 0 when the server doesn't tell.
    WaitableResult<uint64_t> QueueRequest(const std::string& url, const CancellationToken* token);

    // Succeeds only with every byte of every range. Ranges must ascend without overlap and each hold from 1 byte to
    // less than 4 GiB, or the request fails at once with InvalidArgument.
    WaitableResult<RangeBuffers> QueueRangeRequest(const std::string& url, const std::vector<ByteRange>& ranges,
                                                   const CancellationToken* token);

    // Ends the thread and completes every open request, and every later one, with Cancelled. Any thread but the
    // downloader's may call it, more than once.
    void Stop();

private:
    template <class T>
    WaitableResult<T> Queue(const std::string& url, std::vector<ByteRange> ranges, const CancellationToken* token);
    void QueueCompletedRequest(DownloadRequest& request);

    Maybe<void> RunLoop();
    bool WaitForWork(std::vector<DownloadRequest*>& completed);
    DownloadRequest* TakeNextRequest();
    void OpenServerConnection(DownloadRequest& request);
    void CompleteDownloadRequest(DownloadRequest& request);
    bool ScheduleRetry(DownloadRequest& request);
    void CancelStalledRequests();
    void DropCancelledRequests();
    void FailEverything(const Failure& reason);

    const DownloaderOptions options_;
    const PatchLogger logger_;
    const PatchDownloader::ClientFactory createClient_;
    const AddressChooser chooseAddress_;
    BufferPool rangeBuffers_;  // a block for each request

    // Shared with callers and clients, under the mutex.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<DownloadRequest>> pending_;
    std::vector<DownloadRequest*> completed_;
    CancellationToken stop_;
    Failure endReason_;  // once the worker takes no more requests

    // The worker's own.
    std::vector<ConnectionSlot> slots_;
    std::vector<ConnectionSlot*> freeSlots_;                       // a stack, so that warm connections are used first
    std::map<uint64_t, std::unique_ptr<DownloadRequest>> active_;  // by ID: running, or waiting for a retry
    std::multimap<SteadyTime, DownloadRequest*> retries_;
    uint64_t nextRequestId_ = 1;
    SteadyTime nextCheck_;

    std::once_flag joined_;
    std::thread worker_;
};

}  // namespace Tarn
