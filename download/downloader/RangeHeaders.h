// The values of the HTTP headers that ask for byte ranges and describe them:
//
//   Range: bytes=0-149,1000-1009       first and last byte of each run
//   Content-Range: bytes 0-149/5000    first and last byte, and the file's length or "*"
//   Content-Type: multipart/byteranges; boundary=B
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Maybe.h"
#include "download/downloader/ByteRange.h"

namespace Tarn {

inline constexpr std::string_view kMultipartByteRanges = "multipart/byteranges";

// For at least one range, in ascending order. Ranges that touch become one run.
std::string BuildRangeHeader(std::span<const ByteRange> ranges);

// The runs as they are listed, whatever their order. Open-ended ones are not supported. Fails with
// DownloaderClientError.
Maybe<std::vector<ByteRange>> ParseRangeHeader(std::string_view header);

struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t totalLength = 0;  // 0 when it is not told

    bool operator==(const ContentRange&) const = default;
};

// Fails without a code.
Maybe<ContentRange> ParseContentRange(std::string_view value);

// The boundary in a Content-Type, which is empty for any type but multipart/byteranges. Fails without a code.
Maybe<std::string> MultipartBoundary(std::string_view contentType);

}  // namespace Tarn
