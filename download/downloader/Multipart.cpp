/*
 * Writes the framing of a multipart/byteranges body, and takes such a body apart again from pieces
 * of any size. Parse gives its bytes to Consume, which repeats Step until neither the state nor
 * the amount of data left changes; Step passes them to the function for the current state. What
 * they leave over waits in carry_ and is joined to the start of the next piece. Finish settles
 * what was still held back when the body ends inside a part.
 */
#include "download/downloader/Multipart.h"

#include <algorithm>
#include <utility>

#include "core/Bytes.h"
#include "core/Strings.h"

namespace Tarn {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Limits all header lines of one part together, however they are split over pieces, since
// headerLine_ and the part's map grow with them.
constexpr size_t kMaxPartHeaderBytes = 64 * kKiB;

Failure Malformed(StaticText message) { return Failure(FailureCode::DownloaderServerError, message); }

}  // namespace

std::string MultipartPartHead(std::string_view boundary, const ByteRange& range) {
    // The leading CR LF ends the data of the part before. Ahead of the first part it is the
    // optional one that ParsePreamble skips.
    return CheckedFormat("\r\n--%1\r\nContent-Range: bytes %2-%3/*\r\n\r\n", boundary, range.offset, range.End() - 1);
}

std::string MultipartEnd(std::string_view boundary) { return CheckedFormat("\r\n--%1--", boundary); }

MultipartByteRangesParser::MultipartByteRangesParser(std::string_view boundary, PartCallback onPart)
    : delimiter_("\r\n--" + std::string(boundary)), onPart_(std::move(onPart)) {}

Maybe<void> MultipartByteRangesParser::Parse(std::string_view data) {
    if (!carry_.empty()) {
        // One delimiter's worth of new bytes settles every kept one, so the rest is read where it lies.
        const size_t borrowed = std::min(data.size(), delimiter_.size());
        carry_.append(data.substr(0, borrowed));
        // This view points into carry_, which must therefore stay unchanged until Consume has
        // returned.
        std::string_view seam = carry_;
        TARN_TRY(Consume(seam));
        if (borrowed == data.size()) {
            carry_.erase(0, carry_.size() - seam.size());
            return kSuccess;
        }
        // Whatever is left of the seam is shorter than a delimiter and so lies within the borrowed
        // bytes. With a 10-byte delimiter, 4 bytes kept and 9 left over, data drops 10 - 9 = 1
        // byte, and the 9 are read again in place.
        data.remove_prefix(borrowed - seam.size());
    }
    TARN_TRY(Consume(data));
    carry_ = data;
    return kSuccess;
}

Maybe<void> MultipartByteRangesParser::Finish() {
    if (state_ != State::Body || carry_.empty()) return kSuccess;
    const std::string_view held = carry_;
    // Looks for the shortest prefix after which only the beginning of a delimiter remains. For the
    // delimiter CR LF "--B", held bytes "ab" CR LF give 2, so "ab" is delivered. The loop ends at
    // the full length at the latest, as any string starts with an empty one.
    size_t length = 0;
    while (length < held.size() && !std::string_view(delimiter_).starts_with(held.substr(length))) ++length;
    TARN_TRY(onPart_(part_, held.substr(0, length), true), "Error reading part {index}", part_.index);
    carry_.clear();
    return kSuccess;
}

Maybe<void> MultipartByteRangesParser::Consume(std::string_view& data) {
    for (;;) {
        // The state counts as well as the size, because a step can move on without taking a byte,
        // as ParsePreamble does when there is no CR LF.
        const std::pair before(state_, data.size());
        TARN_TRY(Step(data));
        if (before == std::pair(state_, data.size())) return kSuccess;
    }
}

Maybe<void> MultipartByteRangesParser::Step(std::string_view& data) {
    switch (state_) {
        case State::Preamble:
            ParsePreamble(data);
            break;
        case State::Boundary:
            return ParseBoundaryLine(data);
        case State::Header:
            return ParseHeaderLine(data);
        case State::Body:
            return ParseBody(data);
        case State::Done:
            data = {};
            break;
    }
    return kSuccess;
}

void MultipartByteRangesParser::ParsePreamble(std::string_view& data) {
    if (data.size() < kLineEnd.size()) return;
    if (data.starts_with(kLineEnd)) data.remove_prefix(kLineEnd.size());
    state_ = State::Boundary;
}

Maybe<void> MultipartByteRangesParser::ParseBoundaryLine(std::string_view& data) {
    // The line is as long as the delimiter: it lacks the two bytes before "--" B, and has two after.
    if (data.size() < delimiter_.size()) return kSuccess;
    // ParseBody has already taken the CR LF of the delimiter, and before the first part
    // ParsePreamble has, so the line is compared from "--" on.
    const std::string_view dashBoundary = std::string_view(delimiter_).substr(kLineEnd.size());
    if (!data.starts_with(dashBoundary)) return Malformed("Invalid multipart boundary");
    const std::string_view ending = data.substr(dashBoundary.size(), 2);
    if (ending != "--" && ending != kLineEnd) return Malformed("Invalid multipart body");

    state_ = ending == kLineEnd ? State::Header : State::Done;
    headerBytes_ = 0;
    data.remove_prefix(delimiter_.size());
    return kSuccess;
}

Maybe<void> MultipartByteRangesParser::ParseHeaderLine(std::string_view& data) {
    // Text is taken even when its line is not finished, and gathers in headerLine_. A CR at the
    // very end of the data stays behind until the byte after it shows whether it is a line feed.
    const std::string_view text = data.substr(0, data.find('\r'));
    const std::string_view ending = data.substr(text.size(), kLineEnd.size());
    const bool isComplete = ending.size() == kLineEnd.size();
    const size_t taken = text.size() + (isComplete ? ending.size() : 0);

    headerBytes_ += taken;
    if (headerBytes_ > kMaxPartHeaderBytes) return Malformed("Part header block too large");
    headerLine_ += text;
    data.remove_prefix(taken);
    if (!isComplete) return kSuccess;
    return EndHeaderLine(ending == kLineEnd);
}

Maybe<void> MultipartByteRangesParser::EndHeaderLine(bool hasLineFeed) {
    if (headerLine_.empty()) {
        if (!hasLineFeed) return Malformed("Invalid part header block");
        state_ = State::Body;
        return kSuccess;
    }
    // A view of headerLine_, which may be cleared only after the name and value have been stored.
    // A repeated name replaces the value before it.
    const std::string_view line = headerLine_;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Malformed("Incomplete part header");
    if (!hasLineFeed) return Malformed("Invalid part header");
    const std::string_view value = TrimChars(line.substr(colon + 1));
    if (colon == 0 || value.empty()) return Malformed("Invalid part header name or value");
    part_.headers[ToLowerCopy(line.substr(0, colon))] = value;
    headerLine_.clear();
    return kSuccess;
}

Maybe<void> MultipartByteRangesParser::ParseBody(std::string_view& data) {
    if (data.size() < delimiter_.size()) return kSuccess;
    const size_t end = data.find(delimiter_);
    const bool final = end != std::string_view::npos;
    // Without a delimiter in sight, one may still begin in the last bytes. With a 6-byte delimiter
    // and 100 bytes of data, 95 are passed on and 5 kept.
    const size_t length = final ? end : data.size() - (delimiter_.size() - 1);
    TARN_TRY(onPart_(part_, data.substr(0, length), final), "Error reading part {index}", part_.index);
    data.remove_prefix(length);
    if (final) {
        data.remove_prefix(kLineEnd.size());
        part_ = {.index = part_.index + 1};
        state_ = State::Boundary;
    }
    return kSuccess;
}

}  // namespace Tarn
