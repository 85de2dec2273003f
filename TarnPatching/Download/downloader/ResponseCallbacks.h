#pragma once

#include "TarnPatching/Download/downloader/DownloadRequest.h"
#include "TarnPatching/Download/http/HttpRequest.h"
#include "core/log/PatchLogger.h"

namespace Tarn {

// Sets the callbacks that gather the status, headers and body of an answer in the completion of the request's attempt,
// and that report its progress. They run on the client's thread, and break off an answer that cannot be used. The
// options, logger and request must last until the transfer has completed.
void InstallResponseCallbacks(HttpRequest& http, const DownloaderOptions& options, const PatchLogger& logger,
                              DownloadRequest& request);

}  // namespace Tarn
