// The downloader's records of a request and of one attempt at it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TarnPatching/Download/downloader/ConnectionSlot.h"
#include "TarnPatching/Download/downloader/DownloaderOptions.h"
#include "TarnPatching/Download/downloader/RangeResponseState.h"
#include "core/async/WaitableResult.h"
#include "core/system/Clock.h"

namespace Tarn {

// What the server has answered. The client's callbacks own it from the sending of the request to its completion, and
// the downloader's thread before and after.
struct DownloadCompletion {
    HttpHeaders headers;

    // Of a file or length request.
    uint64_t contentLength = 0;
    std::string body;

    // Of a range request.
    int32_t statusCode = 0;                          // of the first status line
    std::unique_ptr<RangeResponseState> rangeState;  // from the first body bytes on
    bool cutOff = false;                             // the body went on far beyond the last range

    // Why the attempt was never sent, or why a callback broke it off. The response stays empty then.
    Failure failure;
    HttpResponse response;
};

// One attempt.
struct DownloadTransferState {
    explicit DownloadTransferState(ConnectionSlot& connection) : slot(connection) {}

    ConnectionSlot& slot;
    const SteadyTime startTime = SteadyNow();
    std::optional<uint64_t> httpRequestId;  // once it is sent
    std::atomic<SteadyTime> lastDataTime;   // the one field that both threads use while it runs
    bool cancelled = false;                 // by the caller
    bool stalled = false;
    DownloadCompletion completion;
};

// Nothing in it changes while an attempt runs, so the client's callbacks may read it.
struct DownloadRequest {
    using FileResult = WaitableResult<std::string>;
    using LengthResult = WaitableResult<uint64_t>;
    using RangeResult = WaitableResult<RangeBuffers>;

    bool IsLengthRequest() const { return std::holds_alternative<LengthResult>(result); }
    bool IsRangeRequest() const { return std::holds_alternative<RangeResult>(result); }

    // Whether the server is sending the whole file in place of the ranges, and is to get another chance.
    bool RefusesWholeFile(const DownloaderOptions& options) const {
        return transfer->completion.statusCode == 200 && rangeNotHonoredCount < options.maxRangeNotHonoredRetries;
    }

    void Fail(const Failure& failure) const {
        std::visit([&](const auto& waitable) { waitable.SetFailure(failure); }, result);
    }

    std::string url;  // the caller's, whatever an attempt makes of it
    std::vector<ByteRange> ranges;
    uint64_t totalSize = 0;         // of the ranges
    BufferPool* buffers = nullptr;  // for their bytes
    std::variant<FileResult, LengthResult, RangeResult> result;
    const CancellationToken* cancelToken = nullptr;

    uint64_t id = 0;  // counted from 1, in the order of starting
    int64_t retries = 0;
    int32_t rangeNotHonoredCount = 0;
    std::optional<DownloadTransferState> transfer;  // none while it waits
};

}  // namespace Tarn
