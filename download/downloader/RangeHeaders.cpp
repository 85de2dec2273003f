/*
 * Converts byte ranges to and from the text of HTTP headers. A ByteRange has an offset and a size
 * while a header names the first and last byte, so going from one to the other adds or takes away
 * one; ContentRange keeps the header's form. The parsers return a failure for malformed values,
 * whereas BuildRangeHeader relies on its caller for valid ranges.
 */
#include "download/downloader/RangeHeaders.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/HttpText.h"
#include "core/Strings.h"

namespace Tarn {

namespace {

std::optional<ByteRange> ParseRun(std::string_view run) {
    const size_t dash = run.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = ParseUnsignedInteger(run.substr(0, dash));
    // The greatest value is excluded for the last byte, so that adding one to it cannot overflow.
    // "100-149" becomes offset 100 and size 50; "10-5" is refused below.
    const auto last = ParseUInt64(run.substr(dash + 1), 10, std::numeric_limits<uint64_t>::max() - 1);
    if (!first || !last || *last < *first) return std::nullopt;
    return ByteRange{*first, *last - *first + 1};
}

}  // namespace

std::string BuildRangeHeader(std::span<const ByteRange> ranges) {
    std::string header = CheckedFormat("bytes=%1-", ranges.front().offset);
    for (size_t i = 1; i < ranges.size(); ++i) {
        const uint64_t previousEnd = ranges[i - 1].End();
        // A run is closed only at a gap. Offsets 0, 100 and 1000 with sizes 100, 50 and 10 give
        // "bytes=0-149,1000-1009".
        if (ranges[i].offset != previousEnd) header += CheckedFormat("%1,%2-", previousEnd - 1, ranges[i].offset);
    }
    return header + std::to_string(ranges.back().End() - 1);
}

Maybe<std::vector<ByteRange>> ParseRangeHeader(std::string_view header) {
    constexpr std::string_view kUnit = "bytes=";
    std::vector<ByteRange> ranges;
    // The start is limited to the header's length because substr throws when it lies beyond the
    // end.
    for (const std::string& run : SplitString(header.substr(std::min(header.size(), kUnit.size())), ",")) {
        const std::optional<ByteRange> range = ParseRun(run);
        if (!range) return MakeFailure(FailureCode::DownloaderClientError, "Invalid range header: {header}", header);
        ranges.push_back(*range);
    }
    return ranges;
}

Maybe<ContentRange> ParseContentRange(std::string_view value) {
    constexpr std::string_view kUnit = "bytes ";
    if (!value.starts_with(kUnit)) return Failure("Unsupported range unit");
    const std::vector<std::string> rangeAndLength = SplitString(value.substr(kUnit.size()), "/");
    if (rangeAndLength.size() != 2) return Failure("Invalid format");
    const std::vector<std::string> ends = SplitString(rangeAndLength[0], "-");
    if (ends.size() != 2) return Failure("Invalid format");

    ContentRange range;
    TARN_ASSIGN(range.first, ParseUnsignedInteger(ends[0]), "Invalid start offset");
    TARN_ASSIGN(range.last, ParseUnsignedInteger(ends[1]), "Invalid end offset");
    if (range.last < range.first) return Failure("Invalid end offset");
    // totalLength then keeps its 0, which stands for an unknown length.
    if (rangeAndLength[1] == "*") return range;
    TARN_ASSIGN(range.totalLength, ParseUnsignedInteger(rangeAndLength[1]), "Invalid file size");
    return range;
}

Maybe<std::string> MultipartBoundary(std::string_view contentType) {
    // The type and the parameter names are case-insensitive; the boundary's value is not.
    if (ToLowerCopy(contentType).find(kMultipartByteRanges) == std::string::npos) return std::string();
    const std::vector<HeaderValue> types = ParseHeaderParams(contentType);
    if (!types.empty() && types.front().value == kMultipartByteRanges) {
        // An empty boundary would have the framing taken for data.
        const auto boundary = types.front().parameters.find("boundary");
        if (boundary != types.front().parameters.end() && !boundary->second.empty()) return boundary->second;
    }
    // Reached when the text mentions multipart/byteranges but the first parsed type is another, or
    // its boundary is absent or empty.
    return Failure("No multipart boundary");
}

}  // namespace Tarn
