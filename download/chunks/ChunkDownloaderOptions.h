// Entry header.
#pragma once

#include <cstdint>

#include "core/Bytes.h"

namespace Tarn {

// However low the limits, one chunk at a time is still fetched.
struct ChunkDownloaderOptions {
    uint64_t maxRequestBytes = 2 * kMiB;       // a request that has reached this takes no further chunk
    uint64_t maxOutstandingBytes = 32 * kMiB;  // no request is issued while this much is requested and unprocessed
    uint8_t maxRanges = 64;                    // per request
    uint32_t maxGap = 128;                     // unwanted bytes that are fetched to keep two chunks in one range
    int32_t maxRetries = 3;                    // for a chunk that arrives damaged; negative for no limit
};

}  // namespace Tarn
