// The downloader's records of a request and of one attempt at it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Clock.h"
#include "core/WaitableResult.h"
#include "download/downloader/ConnectionSlot.h"
#include "download/downloader/DownloaderOptions.h"
#include "download/downloader/TransferAttempt.h"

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
    int32_t answerStatus = 0;                        // of the last one, whose body is the one that arrives
    std::unique_ptr<RangeResponseState> rangeState;  // from the first body bytes on
    std::optional<uint64_t> completeAt;              // the body bytes received when the last wanted byte came
    uint64_t errorBodyBytes = 0;                     // of an answer that is no range answer
    bool cutOff = false;                             // the body went on beyond the ranges, and was broken off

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

    // Sets up the assembly of a range request, and what its next attempt asks for.
    void PrepareAttempt() {
        if (!IsRangeRequest()) return;
        if (!assembly) assembly = std::make_unique<RangeAssembly>(ranges, *buffers);
        attemptRanges = assembly->Missing(rangeLimit);
        attemptSize = 0;
        for (const ByteRange& range : attemptRanges) attemptSize += range.size;
    }

    std::string url;  // the caller's, whatever an attempt makes of it
    std::vector<ByteRange> ranges;
    uint64_t totalSize = 0;                   // of the ranges
    BufferPool* buffers = nullptr;            // for their bytes
    std::unique_ptr<RangeAssembly> assembly;  // what every attempt so far has brought of the ranges
    std::vector<ByteRange> attemptRanges;     // the stretches still missing when the current attempt began
    uint64_t attemptSize = 0;                 // their sum
    // The most ranges to ask for at once: fewer once a server has answered only some of them.
    size_t rangeLimit = std::numeric_limits<size_t>::max();
    std::variant<FileResult, LengthResult, RangeResult> result;
    const CancellationToken* cancelToken = nullptr;

    uint64_t id = 0;  // counted from 1, in the order of starting
    int64_t retries = 0;
    int32_t rangeNotHonoredCount = 0;
    std::optional<DownloadTransferState> transfer;  // none while it waits
};

}  // namespace Tarn
