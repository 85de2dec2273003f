#include "TarnPatching/Download/downloader/TransferVerdict.h"

#include <curl/curl.h>

#include <utility>

#include "TarnPatching/Download/downloader/CdnDiagnostics.h"

namespace Tarn {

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

std::string EventName(const DownloadRequest& request, const char* ending) {
    return std::string(request.IsRangeRequest() ? "downloader.range_request_" : "downloader.file_download_") + ending;
}

Summary Summarize(const DownloadRequest& request) {
    const DownloadTransferState& transfer = *request.transfer;
    const DownloadCompletion& completion = transfer.completion;
    const CdnInfo cdn = DetectCdn(completion.headers);

    Summary summary{.duration = SecondsSince(transfer.startTime)};
    if (completion.rangeState) summary.counters = completion.rangeState->GetCounters();
    summary.downloadedBytes = request.IsRangeRequest() ? summary.counters.receivedBytes : completion.body.size();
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
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_RECV_ERROR:
            return failure.WithCode(FailureCode::DownloaderConnection);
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
    const bool isDenied = status == 401 || status == 403;
    return MakeFailure(isDenied ? FailureCode::DownloaderAuthorization : FailureCode::DownloaderServerError,
                       "HTTP request failed with response code {responseCode}", status);
}

Maybe<void> CheckAnswer(const DownloaderOptions& options, DownloadRequest& request, uint64_t writtenBytes) {
    const DownloadCompletion& completion = request.transfer->completion;
    const HttpResponse& response = completion.response;
    if (completion.failure.IsSet()) return completion.failure;
    if (HasEverything(request)) return kSuccess;

    if (IsUsable(completion)) {
        if (!request.IsRangeRequest() || request.assembly->IsComplete()) return kSuccess;
        return MakeFailure(FailureCode::DownloaderServerError, "Server only sent {writtenBytes} of the requested bytes",
                           writtenBytes);
    }
    if (request.transfer->stalled) {
        return MakeFailure(FailureCode::DownloaderConnection, "Download stalled {stalled!}", true);
    }
    if (request.RefusesWholeFile(options)) {
        ++request.rangeNotHonoredCount;
        return MakeFailure(FailureCode::DownloaderServerError, "Server didn't honor range request {responseCode!}",
                           completion.statusCode);
    }
    if (response.curlCode != 0 && !completion.cutOff && response.responseCode < 400) {
        return DescribeTransportError(response);
    }
    return DescribeErrorStatus(response.responseCode);
}

void RecordOutcome(DownloadTransferState& transfer, const Summary& summary) {
    TransferOutcome& outcome = transfer.slot.lastOutcome;
    outcome.succeeded = IsUsable(transfer.completion);
    outcome.seconds = summary.duration;
    if (!transfer.completion.failure.IsSet()) outcome.bytes = summary.downloadedBytes;
}

}  // namespace

Maybe<void> JudgeTransfer(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request) {
    Summary summary = Summarize(request);
    RecordOutcome(*request.transfer, summary);

    if (request.transfer->cancelled) {
        EmitVerboseEvent(logger, EventName(request, "cancelled"), std::move(summary.fields),
                         "Cancelled " + summary.text);
        return MakeCancelledFailure();
    }
    if (Maybe<void> answer = CheckAnswer(options, request, summary.counters.writtenBytes); !answer) {
        AddTransportDetails(answer.GetFailure(), request.transfer->completion.response);
        AddFailureContext(answer.GetFailure(), "Error making {}", summary.text).AddFields(std::move(summary.fields));
        LogFailureEvent(logger, LogLevel::Warn, 0, EventName(request, "failed"), answer.GetFailure());
        return answer;
    }
    // Bytes beyond the closing delimiter count as well, when there were enough of them to break the answer off.
    const DownloadCompletion& completion = request.transfer->completion;
    const uint64_t trailing =
        completion.cutOff && completion.completeAt ? summary.counters.receivedBytes - *completion.completeAt : 0;
    if (const uint64_t unexpected = summary.counters.payloadBytes + trailing; unexpected > request.attemptSize) {
        LogStructuredEvent(logger, LogLevel::Warn, 0, "downloader.range_request_ignored", summary.fields,
                           "Received {payloadBytes} bytes unexpectedly after making {}", unexpected, summary.text);
    }
    EmitVerboseEvent(logger, EventName(request, "completed"), std::move(summary.fields), "Completed " + summary.text);
    return kSuccess;
}

}  // namespace Tarn
