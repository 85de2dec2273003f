#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "TarnPatching/Download/downloader/ByteRange.h"
#include "TarnPatching/Download/downloader/Multipart.h"
#include "TarnPatching/Download/http/HttpResponse.h"

namespace Tarn {

// Picks the requested ranges out of the body of an answer, however the server has chosen to merge, split, repeat or
// order them. For one thread at a time.
class RangeResponseState {
public:
    struct Counters {
        uint64_t receivedBytes = 0;  // the body so far
        uint64_t payloadBytes = 0;   // the same without multipart framing
        uint64_t writtenBytes = 0;   // requested bytes that have arrived, each counted once
    };

    // The ranges ascend without overlap, and outlive this. Without a boundary the body is the file from the offset on.
    RangeResponseState(std::span<const ByteRange> ranges, uint64_t streamOffset, std::string_view boundary,
                       BufferPool& pool);
    RangeResponseState(const RangeResponseState&) = delete;
    RangeResponseState& operator=(const RangeResponseState&) = delete;

    // Takes the next piece of the body. Fails with DownloaderServerError.
    Maybe<void> Receive(std::string_view data);

    const Counters& GetCounters() const { return counters_; }
    // Of use only once writtenBytes has reached the sum of the ranges.
    RangeBuffers TakeBuffers() { return std::move(buffers_); }

private:
    Maybe<void> OnMultipartPart(const MultipartPart& part, std::string_view data);
    void WriteRangeData(std::string_view data);
    uint64_t MarkArrived(uint64_t begin, uint64_t end);

    const std::span<const ByteRange> ranges_;
    RangeBuffers buffers_;
    std::map<uint64_t, uint64_t> arrived_;  // from the start to the end of each stretch of the file that is written
    uint64_t streamOffset_;                 // in the file, of the next payload byte
    std::optional<MultipartByteRangesParser> parser_;
    std::optional<uint32_t> currentPart_;
    Counters counters_;
};

// Sets up for the body that the headers announce. Fails with DownloaderServerError.
Maybe<std::unique_ptr<RangeResponseState>> ParseRangeResponseHeaders(const HttpHeaders& headers,
                                                                     std::span<const ByteRange> ranges,
                                                                     BufferPool& pool);

}  // namespace Tarn
