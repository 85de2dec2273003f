#include "TarnPatching/Download/downloader/TransferStart.h"

#include <algorithm>
#include <utility>

#include "TarnPatching/Download/downloader/RangeHeaders.h"
#include "TarnPatching/Download/downloader/ResponseCallbacks.h"
#include "core/text/Strings.h"

namespace Tarn {

namespace {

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
    for (const auto& header : options.requestHeaders) {
        if (!route.httpFallback || !IsCredential(header.first)) headers.push_back(header);
    }
    return headers;
}

HttpRequest BuildHttpRequest(const DownloaderOptions& options, const DownloadRequest& request, const Route& route) {
    HttpRequest http{
        .method = request.IsLengthRequest() ? "HEAD" : "GET",
        .url = route.url,
        .headers = BuildHeaders(options, request, route),
        .connectTimeoutSeconds = options.connectTimeoutSeconds,
        .timeoutSeconds = 0,  // a slow transfer may take its time; the stall check ends a dead one
        .maxReceiveBytesPerSecond = options.maxReceiveBytesPerSecond,
        .acceptEncoding = false,
    };
    if (const uint32_t bytes = options.socketReceiveBufferBytes) {
        http.onSocketCreated = [bytes](NativeSocket socket) {
            SetSocketReceiveBuffer(socket, bytes);
            return true;
        };
    }
    return http;
}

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

}  // namespace

Route ChooseRoute(const DownloaderOptions& options, const PatchLogger& logger, const std::string& url,
                  const std::string& address) {
    if (!url.starts_with(kHttpsScheme) || !IsPrivateAddress(address)) return {url};
    if (std::ranges::count(options.httpFallbackHosts, ParseUrlHostPort(url).host) == 0) return {url};
    LogVerbose(logger, "Falling back to HTTP for {url} because it resolved to a private IP address: {address}", url,
               address);
    return {std::string(kHttpScheme) + url.substr(kHttpsScheme.size()), true};
}

void StartTransfer(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request,
                   const Route& route, std::function<void()> onFinished) {
    DownloadTransferState& transfer = *request.transfer;
    HttpRequest http = BuildHttpRequest(options, request, route);
    InstallResponseCallbacks(http, options, logger, request);
    http.onComplete = [&completion = transfer.completion, onFinished = std::move(onFinished)](HttpResponse response) {
        if (completion.rangeState && !completion.failure.IsSet()) {
            if (Maybe<void> ended = completion.rangeState->Finish(); !ended) completion.failure = ended.GetFailure();
        }
        if (!completion.failure.IsSet()) completion.response = std::move(response);
        onFinished();
    };

    // First, because listeners must know of the request when its data arrives.
    EmitStarted(logger, request);
    transfer.lastDataTime = SteadyNow();
    transfer.httpRequestId = transfer.slot.client->FetchUrl(std::move(http));
}

}  // namespace Tarn
