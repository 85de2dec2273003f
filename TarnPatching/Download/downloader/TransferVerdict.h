#pragma once

#include "TarnPatching/Download/downloader/DownloadRequest.h"
#include "core/log/PatchLogger.h"

namespace Tarn {

// Decides what the request's finished attempt amounts to, emits its "completed", "failed" or "cancelled" event, and
// leaves its outcome in the slot. Every failure but the caller's cancellation carries a summary of the attempt, in its
// message and as fields. For the downloader's thread.
Maybe<void> JudgeTransfer(const DownloaderOptions& options, const PatchLogger& logger, DownloadRequest& request);

}  // namespace Tarn
