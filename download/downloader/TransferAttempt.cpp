/*
 * Carries out one attempt of a download request, from the choice of its URL to the verdict on the
 * answer. ChooseRoute picks the URL, StartTransfer sends the request, and the callbacks of
 * ResponseReader gather the answer in the attempt's DownloadCompletion. Range data passes through
 * a RangeResponseState, which removes any multipart framing, into the buffers of a RangeAssembly,
 * which keeps track of what has arrived. JudgeTransfer must wait until the transfer has finished,
 * since it reads that completion without a lock; it then records the outcome for the connection
 * and returns success or a failure with a code.
 */
#include "download/downloader/TransferAttempt.h"

#include <curl/curl.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "core/Bytes.h"
#include "core/Ownership.h"
#include "core/Strings.h"
#include "download/downloader/DownloadRequest.h"
#include "download/downloader/RangeHeaders.h"

namespace Tarn {

// Sending the request.

namespace {

// Ignores case, as HTTP does for header names, so that no spelling in the options slips past the
// filter in BuildHeaders.
bool IsCredential(std::string_view header) {
    return EqualsNoCase(header, "authorization") || EqualsNoCase(header, "cookie");
}

HttpHeaders BuildHeaders(const DownloaderOptions& options, const DownloadRequest& request, const Route& route) {
    HttpHeaders headers;
    if (request.IsRangeRequest()) {
        const bool several = request.attemptRanges.size() > 1;
        headers.emplace_back("accept", several ? kMultipartByteRanges : "application/octet-stream");
        headers.emplace_back("range", BuildRangeHeader(request.attemptRanges));
    }
    headers.emplace_back("pragma", "akamai-x-get-request-id, akamai-x-cache-on");  // asks for the CDN's diagnostics
    // Over the HTTP fallback the credentials are left out, because they would travel unencrypted.
    for (const auto& header : options.requestHeaders) {
        if (!route.httpFallback || !IsCredential(header.first)) headers.push_back(header);
    }
    return headers;
}

HttpRequest BuildHttpRequest(const DownloaderOptions& options, const DownloadRequest& request, const Route& route) {
    // No content encoding is asked for, because ranges, the announced length and the size limits
    // are all compared with the bytes that arrive in OnData.
    HttpRequest http{
        .method = request.IsLengthRequest() ? "HEAD" : "GET",
        .url = route.url,
        .headers = BuildHeaders(options, request, route),
        .connectTimeoutSeconds = options.connectTimeoutSeconds,
        .timeoutSeconds = 0,  // a slow transfer may take its time; the stall check ends a dead one
        .maxReceiveBytesPerSecond = options.maxReceiveBytesPerSecond,
        .acceptEncoding = false,
    };
    // Zero leaves the socket's buffer as the system made it. The callback copies the number, since
    // it runs after this function has returned.
    if (const uint32_t bytes = options.socketReceiveBufferBytes) {
        http.onSocketCreated = [bytes](NativeSocket socket) {
            SetSocketReceiveBuffer(socket, bytes);
            return true;
        };
    }
    return http;
}

// The server's address is taken from the slot's lastOutcome, which must hold it before the
// transfer starts.
void EmitStarted(const PatchLogger& logger, const DownloadRequest& request) {
    const ConnectionSlot& slot = request.transfer->slot;
    if (request.IsRangeRequest()) {
        LogStructuredEvent(logger, LogLevel::Okay, 1, "downloader.range_request_started", {},
                           "Started {size}-byte {ranges}-range request for URL {url} with ID {id} over connection "
                           "{connection} to server {server}",
                           request.attemptSize, request.attemptRanges.size(), request.url, request.id, slot.index,
                           slot.lastOutcome.address);
    } else {
        LogStructuredEvent(logger, LogLevel::Okay, 1, "downloader.file_download_started", {},
                           "Started {} for URL {url} with ID {id} over connection {connection} to server {server}",
                           request.IsLengthRequest() ? "file length request" : "file download", request.url, request.id,
                           slot.index, slot.lastOutcome.address);
    }
}

// Reading the answer as it arrives, on the client's thread.

// The most that a server can make the client set aside merely by announcing it.
constexpr uint64_t kMaxBodyReserve = 64 * kMiB;
// What is read of an answer once every wanted byte is in, for its closing delimiter, before it is broken off; and what
// is read of an error page.
constexpr uint64_t kTrailingAllowance = 64 * kKiB;

// Each callback returns whether to go on; false breaks off the transfer, and the reason is either
// left in the completion or worked out later by CheckAnswer. The methods are const because they
// change what the references lead to, not the reader itself.
class ResponseReader {
public:
    ResponseReader(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request)
        : options_(options),
          logger_(logger),
          request_(request),
          transfer_(*request.transfer),
          completion_(transfer_.completion) {}

    // Called for each answer in a chain of redirects. A range request notes the status codes,
    // while a file download only forgets the length that the answer before announced.
    bool OnStatusLine(std::string_view line) const {
        if (request_.IsRangeRequest()) {
            ReadStatusCodes(line);
        } else if (line.starts_with("HTTP/")) {
            completion_.contentLength = 0;  // that of a redirect is not the file's
        }
        return true;
    }

    bool OnHeader(std::string_view name, std::string_view value) const {
        // The length is checked here so that a file that is too large is refused before its body
        // arrives. A range request skips this, as its length may include multipart framing.
        if (!request_.IsRangeRequest() && name == "content-length" && !Accept(ReadContentLength(value))) return false;
        completion_.headers.emplace_back(name, value);  // libcurl bounds their sum
        return true;
    }

    bool OnData(std::string_view data, bool& /*pause*/) const {
        // Sets no failure: CheckAnswer asks the same question again and words the failure there.
        if (request_.RefusesWholeFile(options_)) return false;
        // Comes before the test for an error page, so that such a page also counts as a sign of
        // life until its allowance is used up.
        transfer_.lastDataTime = SteadyNow();
        if (!request_.IsRangeRequest()) return Accept(OnFileDownloadData(data));
        // An error page is no part of the file: it is neither kept nor counted as progress.
        if (completion_.answerStatus >= 300) {
            completion_.errorBodyBytes += data.size();
            return completion_.errorBodyBytes <= kTrailingAllowance;
        }
        if (!Accept(OnRangeRequestData(data))) return false;

        // A body without end never stalls, so nothing else would end its transfer. Once the ranges are in, only their
        // closing delimiter is still of interest.
        const uint64_t received = completion_.rangeState->GetCounters().receivedBytes;
        if (request_.assembly->IsComplete()) {
            // Set once, from the total that includes the piece which completed the ranges, so the
            // rest of that piece does not use up the allowance. If that total is 1,000,000, the
            // answer is cut off as soon as it passes 1,065,536.
            if (!completion_.completeAt) completion_.completeAt = received;
            completion_.cutOff = received - *completion_.completeAt > kTrailingAllowance;
        } else {
            // A server may send the file from its start, so everything up to the end of the last
            // range is free, and the limit applies to what goes beyond. The inner minimum keeps
            // the unsigned difference from wrapping: with a range end of 5,000 and 3,000 bytes
            // received it is 0.
            completion_.cutOff = received - std::min(received, request_.attemptRanges.back().End()) > MaxFileBytes();
        }
        return !completion_.cutOff;
    }

private:
    // Turns a result into a callback's return value. The failure is kept for CheckAnswer and gets
    // the server's code, whatever went wrong, because only the content of the answer is tested
    // here.
    bool Accept(Maybe<void> result) const {
        if (result) return true;
        completion_.failure = std::move(result.GetFailure().WithCode(FailureCode::DownloaderServerError));
        return false;
    }

    uint64_t MaxFileBytes() const {
        constexpr uint64_t kLargest = std::numeric_limits<uint32_t>::max();
        // Zero means no limit of one's own, yet the largest 32-bit number still applies. Options
        // of 0 and 5,000,000,000 both give 4,294,967,295, while 10,000,000 stays as it is.
        return options_.maxFileDownloadBytes == 0 ? kLargest : std::min(options_.maxFileDownloadBytes, kLargest);
    }

    // The first, and that of the answer whose body follows, after any redirects.
    void ReadStatusCodes(std::string_view line) const {
        // Trimmed, because the line ends right after the code when it gives no reason.
        const std::vector<std::string> words = SplitString(TrimChars(line), " ");
        if (words.size() < 2 || !words[0].starts_with("HTTP/")) return;
        // A code that cannot be read becomes 0, which also leaves statusCode open for the next
        // status line. After a 302 followed by a 206, statusCode is 302 and answerStatus 206.
        const uint64_t code = ParseUInt64(words[1], 10, std::numeric_limits<int32_t>::max()).ValueOr(0);
        completion_.answerStatus = static_cast<int32_t>(code);
        if (completion_.statusCode == 0) completion_.statusCode = completion_.answerStatus;
    }

    Maybe<void> ReadContentLength(std::string_view value) const {
        TARN_ASSIGN(const uint64_t length, ParseUnsignedInteger(value), "Invalid Content-Length header value: {value}",
                    value);
        if (length > MaxFileBytes()) return MakeFailure("File download too large at {size} bytes", length);
        completion_.contentLength = length;
        // A body longer than the reserve is still taken in, as the string grows. An answer to a
        // length request has no body to make room for.
        if (!request_.IsLengthRequest()) completion_.body.reserve(std::min(length, kMaxBodyReserve));
        LogStructuredEvent(
            logger_, "downloader.file_download_length_received",
            "Received file download length of {size} bytes for URL {url} with ID {id} over connection {connection}",
            length, request_.url, request_.id, transfer_.slot.index);
        return kSuccess;
    }

    Maybe<void> OnFileDownloadData(std::string_view data) const {
        // Written as a subtraction so that no sum can overflow. The difference cannot wrap either,
        // because this very test keeps the body within the limit. It also covers answers that
        // announce no length or a wrong one.
        if (data.size() > MaxFileBytes() - completion_.body.size()) return Failure("File download too large");
        completion_.body += data;
        LogStructuredEvent(logger_, "downloader.file_download_data_received",
                           "Downloaded {writtenBytes} of the requested {size} bytes for request with ID {id} over "
                           "connection {connection} for URL {url}",
                           completion_.body.size(), completion_.contentLength, request_.id, transfer_.slot.index,
                           request_.url);
        return kSuccess;
    }

    Maybe<void> OnRangeRequestData(std::string_view data) const {
        // Made with the first piece of data, because only then are all headers in that tell how to
        // read the body.
        if (!completion_.rangeState) {
            TARN_ASSIGN(completion_.rangeState, ParseRangeResponseHeaders(completion_.headers, *request_.assembly));
        }
        TARN_TRY(completion_.rangeState->Receive(data));
        const RangeResponseState::Counters& counters = completion_.rangeState->GetCounters();
        LogStructuredEvent(logger_, "downloader.range_request_data_received",
                           "Downloaded {writtenBytes} of the requested {size} bytes for request with ID {id} over "
                           "connection {connection} for URL {url} after receiving {receivedBytes} bytes",
                           counters.writtenBytes, request_.attemptSize, request_.id, transfer_.slot.index, request_.url,
                           counters.receivedBytes);
        return kSuccess;
    }

    const DownloaderOptions& options_;
    const PatchLogger& logger_;
    const DownloadRequest& request_;
    DownloadTransferState& transfer_;
    DownloadCompletion& completion_;
};

// Sets the callbacks that gather the status, headers and body of an answer in the completion of the request's attempt,
// and that report its progress. They run on the client's thread, and break off an answer that cannot be used. The
// options, logger and request must last until the transfer has completed.
void InstallResponseCallbacks(HttpRequest& http, const DownloaderOptions& options, const PatchLogger& logger,
                              DownloadRequest& request) {
    // Every callback gets a copy of the reader, so this one may go out of scope. The copies refer
    // to the same completion, which is how the status noted by one reaches the others.
    const ResponseReader reader(options, logger, request);
    http.onStatusLine = std::bind_front(&ResponseReader::OnStatusLine, reader);
    http.onHeader = std::bind_front(&ResponseReader::OnHeader, reader);
    http.onData = std::bind_front(&ResponseReader::OnData, reader);
}

}  // namespace

Route ChooseRoute(const DownloaderOptions& options, const PatchLogger& logger, const std::string& url,
                  const std::string& address) {
    // The fallback needs three things together: an HTTPS URL, a private address and, as tested
    // next, a host that the options list. In all other cases the URL stays as it is.
    if (!url.starts_with(kHttpsScheme) || !IsPrivateAddress(address)) return {url};
    if (std::ranges::count(options.httpFallbackHosts, ParseUrlHostPort(url).host) == 0) return {url};
    LogVerbose(logger, "Falling back to HTTP for {url} because it resolved to a private IP address: {address}", url,
               address);
    // The flag tells BuildHeaders to leave out the credentials.
    return {std::string(kHttpScheme) + url.substr(kHttpsScheme.size()), true};
}

void StartTransfer(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request,
                   const Route& route, std::function<void()> onFinished) {
    DownloadTransferState& transfer = *request.transfer;
    HttpRequest http = BuildHttpRequest(options, request, route);
    InstallResponseCallbacks(http, options, logger, request);
    // Refers to the completion inside the request's transfer, which must therefore outlive the
    // HTTP request.
    http.onComplete = [&completion = transfer.completion, onFinished = std::move(onFinished)](HttpResponse response) {
        if (completion.rangeState && !completion.failure.IsSet()) {
            // Delivers the bytes that the multipart parser held back in case they began a
            // delimiter; without this, a body that ends early would lose its last few. It is
            // skipped after a failure, so that the first one is kept.
            if (Maybe<void> ended = completion.rangeState->Finish(); !ended) completion.failure = ended.GetFailure();
        }
        // After a failure the response is dropped, which is why CheckAnswer looks at the failure
        // before anything else.
        if (!completion.failure.IsSet()) completion.response = std::move(response);
        // Must come last, because the completion may be judged from this call on.
        onFinished();
    };

    // First, because listeners must know of the request when its data arrives.
    EmitStarted(logger, request);
    // Without this, a stall would be measured from an earlier time and the wait for the first byte
    // might count as one.
    transfer.lastDataTime = SteadyNow();
    transfer.httpRequestId = transfer.slot.client->FetchUrl(std::move(http));
}

// Picking the requested ranges out of the answer's body.

namespace {

constexpr size_t kMaxBoundaryLength = 32 * kKiB;

// For parsers that fail without a code of their own; here a malformed value can only have come
// from the server.
template <class T>
Maybe<T> BlameServer(Maybe<T> result) {
    if (!result) result.GetFailure().WithCode(FailureCode::DownloaderServerError);
    return result;
}

}  // namespace

// The request has a block of its own, which goes back to the pool as soon as its chunks are done with, whatever
// other requests still need.
RangeAssembly::RangeAssembly(std::span<const ByteRange> ranges, BufferPool& pool) : ranges_(ranges) {
    for (const ByteRange& range : ranges) totalSize_ += range.size;
    // One block holds all ranges one after another, and buffers_ runs parallel to ranges_. Ranges
    // of 100 and 50 bytes get the parts at 0 and 100 of a 150-byte block.
    const Buffer block = pool.AllocateBlock(static_cast<size_t>(totalSize_));
    size_t offset = 0;
    for (const ByteRange& range : ranges) {
        buffers_.push_back(block.Part(offset, static_cast<size_t>(range.size)));
        offset += static_cast<size_t>(range.size);
    }
}

uint64_t RangeAssembly::Write(uint64_t offset, std::string_view data) {
    const uint64_t dataEnd = offset + data.size();
    uint64_t added = 0;
    // Finds the first range that ends after the offset. The binary search needs ranges in
    // ascending order that do not overlap.
    auto range = std::ranges::upper_bound(ranges_, offset, {}, &ByteRange::End);
    for (; range != ranges_.end(); ++range) {
        const uint64_t begin = std::max(offset, range->offset);
        const uint64_t end = std::min(dataEnd, range->End());
        if (begin >= end) break;
        // Bytes between the ranges are passed over. With ranges 100-149 and 200-249, 120 bytes at
        // offset 140 put their first 10 at position 40 of the first buffer, and 50 from position
        // 60 on at the start of the second.
        data.copy(buffers_[range - ranges_.begin()].data() + (begin - range->offset), end - begin, begin - offset);
        // Bytes that arrive again are copied again but not counted, so arrivedBytes_ counts each
        // wanted byte once.
        added += MarkArrived(begin, end);
    }
    arrivedBytes_ += added;
    return added;
}

std::vector<ByteRange> RangeAssembly::Missing(size_t limit) const {
    std::vector<ByteRange> missing;
    // Both lists are in ascending order, so one pass suffices and the stretch never has to go
    // back, not even between ranges.
    auto stretch = arrived_.begin();
    for (const ByteRange& range : ranges_) {
        uint64_t position = range.offset;
        while (position < range.End() && missing.size() < limit) {
            while (stretch != arrived_.end() && stretch->second <= position) ++stretch;
            const bool covered = stretch != arrived_.end() && stretch->first <= position;
            if (covered) {
                position = stretch->second;
                continue;
            }
            // The gap reaches to the next stretch or to the end of the range, whichever comes
            // first. If 120-149 of the range 100-199 has arrived, the result is 20 bytes at 100
            // and 50 bytes at 150.
            const uint64_t end = stretch == arrived_.end() ? range.End() : std::min(range.End(), stretch->first);
            missing.push_back({position, end - position});
            position = end;
        }
    }
    return missing;
}

// Returns how many of these bytes are new.
uint64_t RangeAssembly::MarkArrived(uint64_t begin, uint64_t end) {
    // arrived_ maps the beginning of each stretch to its end. Stretches neither overlap nor touch,
    // since those that do are merged here, so only the one just before can reach the new bytes
    // from the left.
    auto next = arrived_.upper_bound(begin);
    const bool continues = next != arrived_.begin() && std::prev(next)->second >= begin;
    // When no stretch continues, an empty one is inserted, which the code below then extends just
    // like an existing one.
    auto& [stretchBegin, stretchEnd] = continues ? *std::prev(next) : *arrived_.emplace_hint(next, begin, begin);

    uint64_t known = stretchEnd - stretchBegin;
    stretchEnd = std::max(stretchEnd, end);
    // Swallows the stretches that the longer one now reaches, and adds up what they already held.
    // With 0-99 and 150-199 present, bytes 90-159 make one stretch of 200, of which 150 were
    // known, so 50 are new.
    for (; next != arrived_.end() && next->first <= stretchEnd; next = arrived_.erase(next)) {
        known += next->second - next->first;
        stretchEnd = std::max(stretchEnd, next->second);
    }
    return stretchEnd - stretchBegin - known;
}

// streamOffset_ is the place in the file of the next payload byte. With a boundary, it is set anew
// from the headers of each part.
RangeResponseState::RangeResponseState(RangeAssembly& assembly, uint64_t streamOffset, std::string_view boundary)
    : assembly_(assembly), streamOffset_(streamOffset) {
    if (boundary.empty()) return;
    // The callback captures this, so the object must stay at its address for as long as the parser
    // is in use.
    parser_.emplace(boundary, [this](const MultipartPart& part, std::string_view data, bool /*final*/) {
        return OnMultipartPart(part, data);
    });
}

Maybe<void> RangeResponseState::Receive(std::string_view data) {
    // Counts framing too, and before parsing, so that a piece that fails is included. payloadBytes
    // leaves out the framing, and writtenBytes also what was unwanted or already there.
    counters_.receivedBytes += data.size();
    if (parser_) return parser_->Parse(data);
    WriteRangeData(data);
    return kSuccess;
}

Maybe<void> RangeResponseState::OnMultipartPart(const MultipartPart& part, std::string_view data) {
    // A part's data comes in several pieces, but its header is read only with the first. The index
    // is noted after the header has proved valid.
    if (part.index != currentPart_) {
        const auto header = part.headers.find("content-range");
        if (header == part.headers.end()) {
            return Failure(FailureCode::DownloaderServerError, "Error parsing part: No Content-Range header");
        }
        TARN_ASSIGN(const ContentRange range, BlameServer(ParseContentRange(header->second)),
                    "Error parsing part: Invalid Content-Range header {header}", header->second);
        // Only the first byte's position is used; how long the part is follows from the next
        // delimiter.
        streamOffset_ = range.first;
        currentPart_ = part.index;
    }
    WriteRangeData(data);
    return kSuccess;
}

void RangeResponseState::WriteRangeData(std::string_view data) {
    counters_.writtenBytes += assembly_.Write(streamOffset_, data);
    // Moves on by all of the data, even where Write found no use for it, or the bytes after it
    // would land in the wrong place.
    streamOffset_ += data.size();
    counters_.payloadBytes += data.size();
}

Maybe<std::unique_ptr<RangeResponseState>> ParseRangeResponseHeaders(const HttpHeaders& headers,
                                                                     RangeAssembly& assembly) {
    // Without a Content-Range header this stays at 0, so the body is then taken to begin at the
    // start of the file.
    ContentRange contentRange;
    std::string boundary;
    // A later header replaces an earlier one of the same name, so where a redirect and the final
    // answer both give it, the final one counts.
    for (const auto& [name, value] : headers) {
        if (EqualsNoCase(name, "content-range")) {
            TARN_ASSIGN(contentRange, BlameServer(ParseContentRange(value)), "Invalid Content-Range header {header}",
                        value);
        } else if (EqualsNoCase(name, "content-type")) {
            TARN_ASSIGN(boundary, BlameServer(MultipartBoundary(value)), "Invalid Content-Type header {header}", value);
        }
    }
    // The parser holds back almost a whole delimiter between pieces, so this limit bounds that
    // memory too.
    if (boundary.size() > kMaxBoundaryLength) {
        return Failure(FailureCode::DownloaderServerError, "Multipart boundary too large");
    }
    return std::make_unique<RangeResponseState>(assembly, contentRange.first, boundary);
}

// What the answer tells of the CDN that gave it.

namespace {

struct RequestIdHeader {
    std::string_view name;
    std::string_view cdn;
};

constexpr RequestIdHeader kRequestIdHeaders[] = {
    {"x-amz-cf-id", "cloudfront"}, {"x-akamai-request-id", "akamai"}, {"cf-ray", "cloudflare"},
    {"x-hw", "highwinds"},         {"x-wz-request-id", "wz"},
};

void SetName(FieldMap& fields, std::string_view field, const X509_NAME* name) {
    // X509_NAME_oneline shortens a name that does not fit and still ends it with a null. Without a
    // name the field is left out.
    std::array<char, 4096> text;
    if (name && X509_NAME_oneline(name, text.data(), text.size())) fields.Set(field, std::string(text.data()));
}

// OPENSSL_free is a macro, and Owned needs a real function as its deleter.
void FreeText(char* text) { OPENSSL_free(text); }

void SetSerial(FieldMap& fields, const ASN1_INTEGER* serial) {
    // A serial number can be longer than 64 bits, hence the way through a BIGNUM. Each step passes
    // a null on to the next, so a missing serial just sets no field.
    const Owned<BIGNUM, BN_free> number(serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr);
    const Owned<char, FreeText> text(number ? BN_bn2hex(number.get()) : nullptr);
    if (text) fields.Set("certSerial", std::string(text.get()));
}

}  // namespace

CdnInfo DetectCdn(const HttpHeaders& headers) {
    CdnInfo info;
    bool isNamed = false;
    for (const auto& [name, value] : headers) {
        const auto* known = std::ranges::find(kRequestIdHeaders, name, &RequestIdHeader::name);
        if (known != std::end(kRequestIdHeaders)) {
            // The first known header names the CDN, while the last one supplies the request's ID.
            // Names are compared exactly and must be in lower case.
            if (!std::exchange(isNamed, true)) info.cdn = known->cdn;
            info.remoteId = value;
        }
        if (name == "x-cache" || name == "cf-cache-status") {
            // One header can tell both things: an "x-hw" value of "a.b.c" is the ID as a whole,
            // and its part after the last dot, "c", the state of the cache.
            info.cache = value;
        } else if (const size_t dot = value.rfind('.'); name == "x-hw" && dot != std::string::npos) {
            info.cache = value.substr(dot + 1);
        }
    }
    return info;
}

void CollectCertificateInfo(FieldMap& fields, const CertificateList& chain) {
    // Set before the test, so that an empty chain shows as a count of 0. Otherwise only the first
    // certificate is described.
    fields.Set("certCount", chain.size());
    if (chain.empty()) return;
    const X509* certificate = chain.front().get();
    SetName(fields, "certSubject", X509_get_subject_name(certificate));
    SetName(fields, "certIssuer", X509_get_issuer_name(certificate));
    SetSerial(fields, X509_get0_serialNumber(certificate));
}

// Judging the finished attempt, on the downloader's thread.

namespace {

// One attempt in a line, for its events and failures. The plug-in's statistics read the fields by name and type.
struct Summary {
    RangeResponseState::Counters counters;
    uint64_t downloadedBytes = 0;
    double duration = 0;
    std::string text;
    FieldMap fields;
};

const char* KindText(const DownloadRequest& request) {
    if (request.IsRangeRequest()) return "request";
    return request.IsLengthRequest() ? "file length request" : "file download request";
}

// Length requests share their event names with file downloads.
std::string EventName(const DownloadRequest& request, const char* ending) {
    return std::string(request.IsRangeRequest() ? "downloader.range_request_" : "downloader.file_download_") + ending;
}

Summary Summarize(const DownloadRequest& request) {
    const DownloadTransferState& transfer = *request.transfer;
    const DownloadCompletion& completion = transfer.completion;
    const CdnInfo cdn = DetectCdn(completion.headers);

    Summary summary{.duration = SecondsSince(transfer.startTime)};
    if (completion.rangeState) summary.counters = completion.rangeState->GetCounters();
    // For ranges this is everything received, with framing and unwanted bytes; for a file it is
    // what the body holds.
    summary.downloadedBytes = request.IsRangeRequest() ? summary.counters.receivedBytes : completion.body.size();
    // Makes the text and fills the fields in one go. The arguments must stay in the order of the
    // placeholders, and renaming a placeholder renames its field.
    summary.text = RenderNamed(
        summary.fields,
        "{size}-byte {ranges}-range {} with ID {id} / {remoteId} to server {server} from CDN {cdn} over connection "
        "{connection} for URL {url} after {duration:.3f} secs, {downloadedBytes} downloaded bytes and {retries} "
        "retries {ttfb!}{cache!}",
        request.IsRangeRequest() ? request.attemptSize : completion.contentLength, request.attemptRanges.size(),
        KindText(request), request.id, cdn.remoteId.empty() ? "unknown" : cdn.remoteId,
        transfer.slot.lastOutcome.address, cdn.cdn, transfer.slot.index, request.url, summary.duration,
        summary.downloadedBytes, request.retries, completion.response.startTransferSeconds, cdn.cache);
    return summary;
}

// The client counts a redirect that it could not follow as a success, but its body is not the file.
// A body that was cut off may well hold all that was asked for.
bool IsUsable(const DownloadCompletion& completion) {
    return (completion.response.success || completion.cutOff) && completion.response.responseCode < 300;
}

// Every wanted byte is in: what went wrong after them, such as a closing delimiter that never came, is of no account.
bool HasEverything(const DownloadRequest& request) {
    const DownloadCompletion& completion = request.transfer->completion;
    const int32_t status = completion.response.responseCode;
    // Can hold where IsUsable does not, as when the connection breaks after the last wanted byte
    // of a 206 answer.
    return request.assembly && request.assembly->IsComplete() && !completion.failure.IsSet() && status >= 200 &&
           status < 300;
}

// libcurl's own text for the attempt, and the HTTP status, go into every failure, in fields that no statistic reads.
void AddTransportDetails(Failure& failure, const HttpResponse& response) {
    const std::string error =
        response.errorText.empty() ? curl_easy_strerror(static_cast<CURLcode>(response.curlCode)) : response.errorText;
    FieldMap fields = failure.GetFields();
    const std::string details =
        RenderNamed(fields, " (HTTP status {httpStatus}, transport: {transportError})", response.responseCode, error);
    // Saved first, because FromText makes a new failure that knows nothing of the old one's code.
    // The fields are carried over in the same way.
    const FailureCode code = failure.GetCode();
    failure = Failure::FromText(std::string(failure.Message()) + details, std::move(fields));
    failure.WithCode(code);
}

Failure DescribeTransportError(const HttpResponse& response) {
    Failure failure =
        MakeFailure("HTTP request failed with error code {errorCode}: {error}", response.curlCode, response.errorText);
    switch (response.curlCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return failure.WithCode(FailureCode::AddressResolution);
        // These errors lie between the two ends, so neither the server nor the client is blamed.
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_RECV_ERROR:
            return failure.WithCode(FailureCode::DownloaderConnection);
        // Trouble with TLS or its certificates is put down to the server, and what it presented
        // goes into the fields to help find the cause.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
            CollectCertificateInfo(failure.GetFields(), response.certificates);
            return failure.WithCode(FailureCode::DownloaderServerError);
        default:
            return failure.WithCode(FailureCode::DownloaderClientError);
    }
}

Failure DescribeErrorStatus(int32_t status) {
    // Other statuses, such as 404, 503 or a redirect that was not followed, count as errors of the
    // server.
    const bool isDenied = status == 401 || status == 403;
    return MakeFailure(isDenied ? FailureCode::DownloaderAuthorization : FailureCode::DownloaderServerError,
                       "HTTP request failed with response code {responseCode}", status);
}

Maybe<void> CheckAnswer(const DownloaderOptions& options, DownloadRequest& request, uint64_t writtenBytes) {
    const DownloadCompletion& completion = request.transfer->completion;
    const HttpResponse& response = completion.response;
    // The order of these tests matters. A failure found while reading comes first, since no
    // response was stored beside it; then complete data outweighs whatever happened after it.
    if (completion.failure.IsSet()) return completion.failure;
    if (HasEverything(request)) return kSuccess;

    if (IsUsable(completion)) {
        // An answer that was cut off can get here with ranges still missing, and then fails
        // despite its good status.
        if (!request.IsRangeRequest() || request.assembly->IsComplete()) return kSuccess;
        return MakeFailure(FailureCode::DownloaderServerError, "Server only sent {writtenBytes} of the requested bytes",
                           writtenBytes);
    }
    // Asked before the transport error, because a stalled transfer was ended on purpose, and the
    // client's error code would hide the reason.
    if (request.transfer->stalled) {
        return MakeFailure(FailureCode::DownloaderConnection, "Download stalled {stalled!}", true);
    }
    if (request.RefusesWholeFile(options)) {
        ++request.rangeNotHonoredCount;
        return MakeFailure(FailureCode::DownloaderServerError, "Server didn't honor range request {responseCode!}",
                           completion.statusCode);
    }
    // Errors caused by breaking off the answer are not the transport's. If a 503 has an error page
    // of more than 64 KiB, OnData stops it and the client reports an error, yet the status tells
    // more.
    if (response.curlCode != 0 && !completion.cutOff && response.responseCode < 400) {
        return DescribeTransportError(response);
    }
    return DescribeErrorStatus(response.responseCode);
}

void RecordOutcome(DownloadTransferState& transfer, const Summary& summary) {
    TransferOutcome& outcome = transfer.slot.lastOutcome;
    // Speaks of the connection rather than the request: a 206 with too few bytes succeeds here
    // although CheckAnswer fails it.
    outcome.succeeded = IsUsable(transfer.completion);
    outcome.seconds = summary.duration;
    // After a failure in reading, the number from before is kept.
    if (!transfer.completion.failure.IsSet()) outcome.bytes = summary.downloadedBytes;
}

}  // namespace

Maybe<void> JudgeTransfer(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request) {
    Summary summary = Summarize(request);
    // Done ahead of every return, so that cancelled and failed attempts are recorded as well.
    RecordOutcome(*request.transfer, summary);

    // Comes before CheckAnswer, which would take the broken-off transfer for an error of the
    // server or the connection and log a warning.
    if (request.transfer->cancelled) {
        EmitVerboseEvent(logger, EventName(request, "cancelled"), std::move(summary.fields),
                         "Cancelled " + summary.text);
        return MakeCancelledFailure();
    }
    if (Maybe<void> answer = CheckAnswer(options, request, summary.counters.writtenBytes); !answer) {
        // Adds its text while the message is still that of the failure itself; the context, which
        // describes the whole attempt, comes after.
        AddTransportDetails(answer.GetFailure(), request.transfer->completion.response);
        AddFailureContext(answer.GetFailure(), "Error making {}", summary.text).AddFields(std::move(summary.fields));
        LogFailureEvent(logger, LogLevel::Warn, 0, EventName(request, "failed"), answer.GetFailure());
        return answer;
    }
    // Bytes beyond the closing delimiter count as well, when there were enough of them to break the answer off.
    const DownloadCompletion& completion = request.transfer->completion;
    const uint64_t trailing =
        completion.cutOff && completion.completeAt ? summary.counters.receivedBytes - *completion.completeAt : 0;
    // Only a warning, as the wanted bytes are in. If 100 bytes were asked for and 160 bytes of
    // payload came, 160 is logged, not the surplus of 60. A file download has neither count, so it
    // cannot get here.
    if (const uint64_t unexpected = summary.counters.payloadBytes + trailing; unexpected > request.attemptSize) {
        LogStructuredEvent(logger, LogLevel::Warn, 0, "downloader.range_request_ignored", summary.fields,
                           "Received {payloadBytes} bytes unexpectedly after making {}", unexpected, summary.text);
    }
    // The fields are given away only here, because the warning above needs them too.
    EmitVerboseEvent(logger, EventName(request, "completed"), std::move(summary.fields), "Completed " + summary.text);
    return kSuccess;
}

}  // namespace Tarn
