// One attempt at a download request, followed from its start to its verdict: where it goes and what it asks for, how
// the answer is read as it arrives, and what the finished attempt amounts to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Field.h"
#include "core/PatchLogger.h"
#include "download/HttpResponse.h"
#include "download/downloader/ByteRange.h"
#include "download/downloader/DownloaderOptions.h"
#include "download/downloader/Multipart.h"

namespace Tarn {

struct DownloadRequest;  // whose header includes this one, for the range state that an attempt keeps in it

// Where one attempt goes.
struct Route {
    std::string url;
    bool httpFallback = false;  // the caller asked for HTTPS, so credentials are withheld
};

// The request's own URL, or its plain HTTP form when the host may fall back and the address is private.
Route ChooseRoute(const DownloaderOptions& options, const PatchLogger& logger, const std::string& url,
                  const std::string& address);

// Announces the request's attempt and sends it through its slot's client. The answer is gathered in the attempt's
// completion by callbacks on the client's thread, which report its progress and break off an answer that cannot be
// used; then onFinished is called, on any thread. The options, logger and request must last until then.
void StartTransfer(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request,
                   const Route& route, std::function<void()> onFinished);

// The bytes of a request's ranges, gathered over any number of answers: what one attempt brought stays for the next.
// For one thread at a time.
class RangeAssembly {
public:
    // The ranges ascend without overlap, and outlive this.
    RangeAssembly(std::span<const ByteRange> ranges, BufferPool& pool);
    RangeAssembly(const RangeAssembly&) = delete;
    RangeAssembly& operator=(const RangeAssembly&) = delete;

    // Copies those bytes of the file from the offset on that fall within the ranges. Returns how many were new.
    uint64_t Write(uint64_t offset, std::string_view data);

    bool IsComplete() const { return arrivedBytes_ == totalSize_; }
    // The stretches that are still missing, in ascending order, and at most that many of them.
    std::vector<ByteRange> Missing(size_t limit) const;

    // Of use only once it is complete.
    RangeBuffers TakeBuffers() { return std::move(buffers_); }

private:
    uint64_t MarkArrived(uint64_t begin, uint64_t end);

    const std::span<const ByteRange> ranges_;
    RangeBuffers buffers_;
    std::map<uint64_t, uint64_t> arrived_;  // from the start to the end of each stretch of the file that is written
    uint64_t arrivedBytes_ = 0;
    uint64_t totalSize_ = 0;
};

// Picks the requested ranges out of the body of one answer, however the server has chosen to merge, split, repeat or
// order them, and writes them into the assembly. For one thread at a time.
class RangeResponseState {
public:
    struct Counters {
        uint64_t receivedBytes = 0;  // the body so far
        uint64_t payloadBytes = 0;   // the same without multipart framing
        uint64_t writtenBytes = 0;   // requested bytes that have arrived, each counted once, and not before this answer
    };

    // The assembly outlives this. Without a boundary the body is the file from the offset on.
    RangeResponseState(RangeAssembly& assembly, uint64_t streamOffset, std::string_view boundary);
    RangeResponseState(const RangeResponseState&) = delete;
    RangeResponseState& operator=(const RangeResponseState&) = delete;

    // Takes the next piece of the body. Fails with DownloaderServerError.
    Maybe<void> Receive(std::string_view data);

    // Says that the body has ended, so that the last bytes of a part without its closing delimiter count too.
    Maybe<void> Finish() { return parser_ ? parser_->Finish() : kSuccess; }

    const Counters& GetCounters() const { return counters_; }
    // Whether the parts have been read up to the closing delimiter.
    bool IsClosed() const { return parser_ && parser_->IsDone(); }
    // The parts begun so far; 1 for a body without parts.
    uint32_t PartCount() const { return parser_ ? currentPart_.value_or(0) + (currentPart_ ? 1 : 0) : 1; }

private:
    Maybe<void> OnMultipartPart(const MultipartPart& part, std::string_view data);
    void WriteRangeData(std::string_view data);

    RangeAssembly& assembly_;
    uint64_t streamOffset_;  // in the file, of the next payload byte
    std::optional<MultipartByteRangesParser> parser_;
    std::optional<uint32_t> currentPart_;
    Counters counters_;
};

// Sets up for the body that the headers announce. Fails with DownloaderServerError.
Maybe<std::unique_ptr<RangeResponseState>> ParseRangeResponseHeaders(const HttpHeaders& headers,
                                                                     RangeAssembly& assembly);

// What an answer tells about the server that gave it, for logs and telemetry.
struct CdnInfo {
    std::string cdn = "unknown";  // named after the first header that gives one away
    std::string remoteId;         // the CDN's ID of the request; the last one told
    std::string cache;            // the cache status; the last one told

    bool operator==(const CdnInfo&) const = default;
};

// For headers with names in lower case.
CdnInfo DetectCdn(const HttpHeaders& headers);

// Sets "certCount" and, for the first certificate of the chain, "certSubject", "certIssuer" and "certSerial".
void CollectCertificateInfo(FieldMap& fields, const CertificateList& chain);

// Decides what the request's finished attempt amounts to, emits its "completed", "failed" or "cancelled" event, and
// leaves its outcome in the slot. Every failure but the caller's cancellation carries a summary of the attempt, in its
// message and as fields. For the downloader's thread.
Maybe<void> JudgeTransfer(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request);

}  // namespace Tarn
