/*
 * Puts the bytes of range answers into one buffer per requested range, and keeps track of which
 * have arrived. A response state follows its position in the file, taken from the Content-Range
 * header of the answer or of each multipart part, and writes its payload to the assembly at that
 * position. The assembly drops what was not requested, counts each byte once, and can list the
 * gaps that remain. It must outlive the response states that refer to it.
 */
#include "TarnPatching/Download/downloader/TransferAttempt.h"

#include <algorithm>
#include <iterator>

#include "TarnPatching/Download/downloader/RangeHeaders.h"
#include "core/Bytes.h"
#include "core/text/Strings.h"

namespace Tarn {

namespace {

constexpr size_t kMaxBoundaryLength = 32 * kKiB;

template <class T>
Maybe<T> BlameServer(Maybe<T> result) {
    if (!result) result.GetFailure().WithCode(FailureCode::DownloaderServerError);
    return result;
}

}  // namespace

// Each buffer has the same index as its range, which Write relies on. The ranges are only viewed,
// so their storage must outlive this.
RangeAssembly::RangeAssembly(std::span<const ByteRange> ranges, BufferPool& pool) : ranges_(ranges) {
    for (const ByteRange& range : ranges) {
        buffers_.push_back(pool.Allocate(range.size));
        totalSize_ += range.size;
    }
}

// Returns how many requested bytes are new. With ranges 100-150 and 200-300 (ends exclusive), 100
// bytes at offset 120 put 30 into the first buffer at 20 and, from position 80 of the data, 20
// into the second at 0; the 50 in between are dropped.
uint64_t RangeAssembly::Write(uint64_t offset, std::string_view data) {
    const uint64_t dataEnd = offset + data.size();
    uint64_t added = 0;
    // Finds the first range that ends after the offset; the binary search needs ranges in
    // ascending order without overlap.
    auto range = std::ranges::upper_bound(ranges_, offset, {}, &ByteRange::End);
    for (; range != ranges_.end(); ++range) {
        const uint64_t begin = std::max(offset, range->offset);
        const uint64_t end = std::min(dataEnd, range->End());
        if (begin >= end) break;
        data.copy(buffers_[range - ranges_.begin()].data() + (begin - range->offset), end - begin, begin - offset);
        added += MarkArrived(begin, end);
    }
    arrivedBytes_ += added;
    return added;
}

// Lists at most the given number of gaps, in file order. With range 100-200 and 120-150 arrived,
// they are 20 bytes at 100 and 50 bytes at 150. Ranges and stretches both ascend, so one forward
// pass is enough.
std::vector<ByteRange> RangeAssembly::Missing(size_t limit) const {
    std::vector<ByteRange> missing;
    auto stretch = arrived_.begin();
    for (const ByteRange& range : ranges_) {
        uint64_t position = range.offset;
        while (position < range.End() && missing.size() < limit) {
            while (stretch != arrived_.end() && stretch->second <= position) ++stretch;
            const bool covered = stretch != arrived_.end() && stretch->first <= position;
            if (covered) {
                // May lie beyond this range, since a stretch can span adjoining ranges; the next
                // range then finds the same stretch again.
                position = stretch->second;
                continue;
            }
            const uint64_t end = stretch == arrived_.end() ? range.End() : std::min(range.End(), stretch->first);
            missing.push_back({position, end - position});
            position = end;
        }
    }
    return missing;
}

// Returns how many of these bytes are new.
uint64_t RangeAssembly::MarkArrived(uint64_t begin, uint64_t end) {
    // Looks for a stretch that begins at or before these bytes and reaches or touches them, to
    // extend it rather than start another. With 100-150 and 180-200 known, marking 140-190 leaves
    // one stretch 100-200; 70 of its 100 bytes were known, so 30 are new.
    auto next = arrived_.upper_bound(begin);
    const bool continues = next != arrived_.begin() && std::prev(next)->second >= begin;
    auto& [stretchBegin, stretchEnd] = continues ? *std::prev(next) : *arrived_.emplace_hint(next, begin, begin);

    uint64_t known = stretchEnd - stretchBegin;
    stretchEnd = std::max(stretchEnd, end);
    // Swallows the stretches now reached, touching ones included, so that those left in the map
    // stay disjoint with gaps between them.
    for (; next != arrived_.end() && next->first <= stretchEnd; next = arrived_.erase(next)) {
        known += next->second - next->first;
        stretchEnd = std::max(stretchEnd, next->second);
    }
    return stretchEnd - stretchBegin - known;
}

RangeResponseState::RangeResponseState(RangeAssembly& assembly, uint64_t streamOffset, std::string_view boundary)
    : assembly_(assembly), streamOffset_(streamOffset) {
    if (boundary.empty()) return;
    // The callback captures this, so the object must stay where it is.
    parser_.emplace(boundary, [this](const MultipartPart& part, std::string_view data, bool /*final*/) {
        return OnMultipartPart(part, data);
    });
}

Maybe<void> RangeResponseState::Receive(std::string_view data) {
    counters_.receivedBytes += data.size();
    if (parser_) return parser_->Parse(data);
    WriteRangeData(data);
    return kSuccess;
}

Maybe<void> RangeResponseState::OnMultipartPart(const MultipartPart& part, std::string_view data) {
    // A part can come in several pieces. Its header is read only at the first, because resetting
    // the offset later would write the following pieces over the earlier ones.
    if (part.index != currentPart_) {
        const auto header = part.headers.find("content-range");
        if (header == part.headers.end()) {
            return Failure(FailureCode::DownloaderServerError, "Error parsing part: No Content-Range header");
        }
        TARN_ASSIGN(const ContentRange range, BlameServer(ParseContentRange(header->second)),
                    "Error parsing part: Invalid Content-Range header {header}", header->second);
        streamOffset_ = range.first;
        currentPart_ = part.index;
    }
    WriteRangeData(data);
    return kSuccess;
}

void RangeResponseState::WriteRangeData(std::string_view data) {
    counters_.writtenBytes += assembly_.Write(streamOffset_, data);
    // Advances past unwanted and repeated bytes too, since they take up space in the file all the
    // same.
    streamOffset_ += data.size();
    counters_.payloadBytes += data.size();
}

// If a header is repeated, the last one counts. Without a multipart boundary the whole body is one
// stretch of the file.
Maybe<std::unique_ptr<RangeResponseState>> ParseRangeResponseHeaders(const HttpHeaders& headers,
                                                                     RangeAssembly& assembly) {
    ContentRange contentRange;
    std::string boundary;
    for (const auto& [name, value] : headers) {
        if (EqualsNoCase(name, "content-range")) {
            TARN_ASSIGN(contentRange, BlameServer(ParseContentRange(value)), "Invalid Content-Range header {header}",
                        value);
        } else if (EqualsNoCase(name, "content-type")) {
            TARN_ASSIGN(boundary, BlameServer(MultipartBoundary(value)), "Invalid Content-Type header {header}", value);
        }
    }
    if (boundary.size() > kMaxBoundaryLength) {
        return Failure(FailureCode::DownloaderServerError, "Multipart boundary too large");
    }
    return std::make_unique<RangeResponseState>(assembly, contentRange.first, boundary);
}

}  // namespace Tarn
