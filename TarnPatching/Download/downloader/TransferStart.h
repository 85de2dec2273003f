#pragma once

#include <functional>
#include <string>

#include "TarnPatching/Download/downloader/DownloadRequest.h"
#include "core/log/PatchLogger.h"

namespace Tarn {

// Where one attempt goes.
struct Route {
    std::string url;
    bool httpFallback = false;  // the caller asked for HTTPS, so credentials are withheld
};

// The request's own URL, or its plain HTTP form when the host may fall back and the address is private.
Route ChooseRoute(const DownloaderOptions& options, const PatchLogger& logger, const std::string& url,
                  const std::string& address);

// Announces the request's attempt and sends it through its slot's client. The answer is gathered in the attempt's
// completion; then onFinished is called, on any thread. The options, logger and request must last until then.
void StartTransfer(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request,
                   const Route& route, std::function<void()> onFinished);

}  // namespace Tarn
