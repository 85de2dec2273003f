// A multipart/byteranges body (RFC 7233, appendix A) with the boundary B:
//
//   CR LF                           optional
//   "--" B CR LF                    once for each part,
//   name ":" value CR LF            with any number of headers,
//   CR LF                           an empty line,
//   data CR LF                      and its data
//   "--" B "--"                     whatever follows is ignored
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/Maybe.h"
#include "download/downloader/ByteRange.h"

namespace Tarn {

// What precedes the data of a part, and what follows that of the last one.
std::string MultipartPartHead(std::string_view boundary, const ByteRange& range);
std::string MultipartEnd(std::string_view boundary);

struct MultipartPart {
    uint32_t index = 0;
    std::map<std::string, std::string, std::less<>> headers;  // names in lower case, values trimmed
};

// Splits a body that arrives in pieces of any size. Data is passed on in place; only the few bytes at the end of a
// piece that may begin a delimiter are kept for the next one.
class MultipartByteRangesParser {
public:
    // Gets a part's data in pieces, of which the final one may be empty.
    using PartCallback = std::function<Maybe<void>(const MultipartPart& part, std::string_view data, bool final)>;

    MultipartByteRangesParser(std::string_view boundary, PartCallback onPart);

    // Takes the next piece. Fails with DownloaderServerError or with the callback's failure, and is then of no more
    // use.
    Maybe<void> Parse(std::string_view data);

    // Says that the body has ended. The bytes held back at the end of a part, in case they began a delimiter, are its
    // data after all but for any that do begin one. Fails like Parse.
    Maybe<void> Finish();

    // Whether the closing delimiter has been read.
    bool IsDone() const { return state_ == State::Done; }

private:
    enum class State { Preamble, Boundary, Header, Body, Done };

    // Each takes what it can off the front, and leaves less than a delimiter when it needs more.
    Maybe<void> Consume(std::string_view& data);
    Maybe<void> Step(std::string_view& data);
    void ParsePreamble(std::string_view& data);
    Maybe<void> ParseBoundaryLine(std::string_view& data);
    Maybe<void> ParseHeaderLine(std::string_view& data);
    Maybe<void> ParseBody(std::string_view& data);

    Maybe<void> EndHeaderLine(bool hasLineFeed);

    const std::string delimiter_;  // CR LF "--" B
    const PartCallback onPart_;
    State state_ = State::Preamble;
    std::string carry_;
    MultipartPart part_;
    std::string headerLine_;
    size_t headerBytes_ = 0;  // of the current part
};

}  // namespace Tarn
