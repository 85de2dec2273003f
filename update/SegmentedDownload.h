#pragma once

#include <string>

#include "download/downloader/Downloader.h"

namespace Tarn {

// Asks for a file's length first. A file that reaches the downloader's threshold is fetched in that many pieces at
// once; a shorter one, or any when the count is 0, is fetched whole. The result has the first failure of any request.
// Never blocks.
WaitableResult<std::string> UpdaterDownloadByLength(Downloader& downloader, const std::string& url, uint8_t pieceCount,
                                                    const CancellationToken* token);

}  // namespace Tarn
