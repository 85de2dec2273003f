#include "TarnPatching/Download/downloader/ResponseCallbacks.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/text/Strings.h"

namespace Tarn {

namespace {

// The most that a server can make the client set aside merely by announcing it.
constexpr uint64_t kMaxBodyReserve = 64 * kMiB;
// What is read of an answer once every wanted byte is in, for its closing delimiter, before it is broken off; and what
// is read of an error page.
constexpr uint64_t kTrailingAllowance = 64 * kKiB;

class ResponseReader {
public:
    ResponseReader(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request)
        : options_(options),
          logger_(logger),
          request_(request),
          transfer_(*request.transfer),
          completion_(transfer_.completion) {}

    bool OnStatusLine(std::string_view line) const {
        if (request_.IsRangeRequest()) {
            ReadStatusCodes(line);
        } else if (line.starts_with("HTTP/")) {
            completion_.contentLength = 0;  // that of a redirect is not the file's
        }
        return true;
    }

    bool OnHeader(std::string_view name, std::string_view value) const {
        if (!request_.IsRangeRequest() && name == "content-length" && !Accept(ReadContentLength(value))) return false;
        completion_.headers.emplace_back(name, value);  // libcurl bounds their sum
        return true;
    }

    bool OnData(std::string_view data, bool& /*pause*/) const {
        if (request_.RefusesWholeFile(options_)) return false;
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
            if (!completion_.completeAt) completion_.completeAt = received;
            completion_.cutOff = received - *completion_.completeAt > kTrailingAllowance;
        } else {
            completion_.cutOff = received - std::min(received, request_.attemptRanges.back().End()) > MaxFileBytes();
        }
        return !completion_.cutOff;
    }

private:
    bool Accept(Maybe<void> result) const {
        if (result) return true;
        completion_.failure = std::move(result.GetFailure().WithCode(FailureCode::DownloaderServerError));
        return false;
    }

    uint64_t MaxFileBytes() const {
        constexpr uint64_t kLargest = std::numeric_limits<uint32_t>::max();
        return options_.maxFileDownloadBytes == 0 ? kLargest : std::min(options_.maxFileDownloadBytes, kLargest);
    }

    // The first, and that of the answer whose body follows, after any redirects.
    void ReadStatusCodes(std::string_view line) const {
        // Trimmed, because the line ends right after the code when it gives no reason.
        const std::vector<std::string> words = SplitString(TrimChars(line), " ");
        if (words.size() < 2 || !words[0].starts_with("HTTP/")) return;
        const uint64_t code = ParseUInt64(words[1], 10, std::numeric_limits<int32_t>::max()).ValueOr(0);
        completion_.answerStatus = static_cast<int32_t>(code);
        if (completion_.statusCode == 0) completion_.statusCode = completion_.answerStatus;
    }

    Maybe<void> ReadContentLength(std::string_view value) const {
        TARN_ASSIGN(const uint64_t length, ParseUnsignedInteger(value), "Invalid Content-Length header value: {value}",
                    value);
        if (length > MaxFileBytes()) return MakeFailure("File download too large at {size} bytes", length);
        completion_.contentLength = length;
        if (!request_.IsLengthRequest()) completion_.body.reserve(std::min(length, kMaxBodyReserve));
        LogStructuredEvent(
            logger_, "downloader.file_download_length_received",
            "Received file download length of {size} bytes for URL {url} with ID {id} over connection {connection}",
            length, request_.url, request_.id, transfer_.slot.index);
        return kSuccess;
    }

    Maybe<void> OnFileDownloadData(std::string_view data) const {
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

}  // namespace

void InstallResponseCallbacks(HttpRequest& http, const DownloaderOptions& options, const PatchLogger& logger,
                              DownloadRequest& request) {
    const ResponseReader reader(options, logger, request);
    http.onStatusLine = std::bind_front(&ResponseReader::OnStatusLine, reader);
    http.onHeader = std::bind_front(&ResponseReader::OnHeader, reader);
    http.onData = std::bind_front(&ResponseReader::OnData, reader);
}

}  // namespace Tarn
