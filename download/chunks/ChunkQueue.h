#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "data/ManifestIndex.h"
#include "download/chunks/ChunkDownloaderOptions.h"
#include "download/chunks/ChunkSource.h"
#include "download/downloader/ByteRange.h"

namespace Tarn {

// One requested chunk, with all that is needed of its manifest.
struct ChunkDownloadEntry {
    ManifestChunk chunk;
    size_t bundlePosition = 0;  // in the manifest's list
    uint8_t group = 0;
    uint8_t hashType = 0;
    bool decompress = true;
    ChunkResult result;
    int64_t attempts = 0;  // that brought damaged bytes

    // Where the current request has it.
    size_t rangeIndex = 0;
    uint64_t offsetInRange = 0;
};

// Chunks of one bundle, in ascending order, and the ranges that cover them.
struct BundleRangeRequest {
    uint64_t bundleId = 0;
    std::vector<ChunkDownloadEntry> entries;
    std::vector<ByteRange> ranges;
    uint64_t size = 0;  // of the ranges
};

// The chunks that wait to be requested, in the order of group, bundle and offset. It has no lock.
class ChunkQueue {
public:
    struct Totals {
        uint64_t compressedBytes = 0;
        uint64_t uncompressedBytes = 0;
    };

    bool empty() const { return entries_.empty(); }
    const Totals& GetTotals() const { return totals_; }

    // False when the chunk is queued in that group already.
    bool Add(const ChunkDownloadEntry& entry);

    // Takes the first chunk, which must exist, and as many of those that follow in its bundle as the limits allow.
    BundleRangeRequest BuildBundleRequest(const ChunkDownloaderOptions& options);

    std::vector<ChunkDownloadEntry> TakeAll();

private:
    // The group, the bundle's position, and its ID, which tells apart the bundles of different manifests.
    using Bundle = std::tuple<uint8_t, size_t, uint64_t>;

    ChunkDownloadEntry TakeFirst();

    std::map<std::pair<Bundle, uint64_t>, ChunkDownloadEntry> entries_;  // by bundle and offset
    Totals totals_;
};

}  // namespace Tarn
