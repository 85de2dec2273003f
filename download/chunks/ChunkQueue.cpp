#include "download/chunks/ChunkQueue.h"

#include <utility>

namespace Tarn {

bool ChunkQueue::Add(const ChunkDownloadEntry& entry) {
    const Bundle bundle{entry.group, entry.bundlePosition, entry.chunk.bundleId};
    if (!entries_.try_emplace({bundle, entry.chunk.bundleOffset}, entry).second) return false;
    totals_.compressedBytes += entry.chunk.compressedSize;
    totals_.uncompressedBytes += entry.chunk.uncompressedSize;
    return true;
}

BundleRangeRequest ChunkQueue::BuildBundleRequest(const ChunkDownloaderOptions& options) {
    const auto [bundle, firstOffset] = entries_.begin()->first;
    BundleRangeRequest request{.bundleId = entries_.begin()->second.chunk.bundleId, .ranges = {{firstOffset, 0}}};
    do {
        const uint64_t offset = entries_.begin()->first.second;
        if (offset - request.ranges.back().End() > options.maxGap) {
            if (request.ranges.size() >= options.maxRanges) break;
            request.ranges.push_back({offset, 0});
        }
        ByteRange& range = request.ranges.back();
        ChunkDownloadEntry& entry = request.entries.emplace_back(TakeFirst());
        entry.rangeIndex = request.ranges.size() - 1;
        entry.offsetInRange = offset - range.offset;

        const uint64_t gapAndChunk = offset + entry.chunk.compressedSize - range.End();
        range.size += gapAndChunk;
        request.size += gapAndChunk;
    } while (request.size < options.maxRequestBytes && !empty() && entries_.begin()->first.first == bundle);
    return request;
}

std::vector<ChunkDownloadEntry> ChunkQueue::TakeAll() {
    std::vector<ChunkDownloadEntry> entries;
    while (!empty()) entries.push_back(TakeFirst());
    return entries;
}

ChunkDownloadEntry ChunkQueue::TakeFirst() {
    ChunkDownloadEntry entry = std::move(entries_.extract(entries_.begin()).mapped());
    totals_.compressedBytes -= entry.chunk.compressedSize;
    totals_.uncompressedBytes -= entry.chunk.uncompressedSize;
    return entry;
}

}  // namespace Tarn
