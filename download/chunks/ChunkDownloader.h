// Entry header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/PatchLogger.h"
#include "core/WorkerPool.h"
#include "download/chunks/ChunkDownloaderOptions.h"
#include "download/chunks/ChunkSource.h"
#include "download/downloader/ByteRange.h"

namespace Tarn {

// Usually std::bind_front(&Downloader::QueueRangeRequest, &downloader).
using RangeDownloadFunction = std::function<WaitableResult<RangeBuffers>(
    const std::string& url, const std::vector<ByteRange>& ranges, const CancellationToken* token)>;

// Fetches chunks from the bundles of a release, neighbours together in one request, on a thread of its own, which
// hands the chunks of each answer to a pool of decoders and completes their results in order.
//
// Both download functions are ChunkSources: std::bind_front(&ChunkDownloader::DownloadChunks, &chunkDownloader).
// A chunk that is unknown or queued already fails at once with InvalidArgument. The others complete on the chunk
// downloader's thread with no lock held, and share the failure of their request.
class ChunkDownloader {
public:
    ChunkDownloader(const ChunkDownloaderOptions& options, PatchLogger logger, RangeDownloadFunction downloadRanges,
                    std::string bundleBaseUrl, ThreadCount decoderThreads = {});
    ~ChunkDownloader();

    // Decompressed and verified. A damaged chunk is fetched again, and fails with DownloadedCorruptData in the end.
    std::vector<ChunkResult> DownloadChunks(const ReleaseManifest* manifest, std::span<const uint64_t> chunkIds,
                                            uint8_t group);
    // Compressed as in the bundle, and unchecked.
    std::vector<ChunkResult> DownloadChunksForSeeding(const ReleaseManifest* manifest,
                                                      std::span<const uint64_t> chunkIds, uint8_t group);

    // Ends the thread and completes every open chunk, and every later one, with Cancelled. Range downloads that are
    // under way go on, and their data is dropped. Any thread but the chunk downloader's may call it, more than once.
    void Stop();

private:
    class Worker;
    const std::unique_ptr<Worker> worker_;
};

}  // namespace Tarn
