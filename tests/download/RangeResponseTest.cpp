/*
 * Tests how byte ranges are asked for and how the answer is taken apart again into one buffer per
 * range. Receive() is the common path: the response headers choose a state, the body goes into it
 * piece by piece, and the buffers and counters come out at the end. Bodies are either recorded
 * server answers or built here from a file, and many are fed in several piece sizes, because a
 * network may split them anywhere. The remaining tests call the header functions or the multipart
 * parser directly.
 */
#include "core/Bytes.h"
#include "core/Strings.h"
#include "download/downloader/RangeHeaders.h"
#include "download/downloader/TransferAttempt.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

#include <numeric>

namespace Tarn {
namespace {

using namespace Testing;
using Ranges = std::vector<ByteRange>;

constexpr FailureCode kServerError = FailureCode::DownloaderServerError;
// The boundary must be the one that MultipartBody() writes.
const HttpHeaders kMultipart = {{"content-type", "multipart/byteranges; boundary=B"}};

struct Received {
    RangeResponseState::Counters counters;
    RangeBuffers buffers;
};

// The default piece is larger than any body here, so the body goes in whole. An empty body skips
// the loop, which leaves only the headers to be judged. The first failure, from the headers or
// from a piece, is returned as it is.
Maybe<Received> Receive(const Ranges& ranges, const HttpHeaders& headers, std::string_view body,
                        size_t pieceSize = kGiB) {
    BufferPool pool;
    RangeAssembly assembly(ranges, pool);
    TARN_ASSIGN(const auto state, ParseRangeResponseHeaders(headers, assembly));
    // Each piece is a copy, so that reading past it is caught.
    for (size_t at = 0; at < body.size(); at += pieceSize) {
        TARN_TRY(state->Receive(std::string(body.substr(at, pieceSize))));
    }
    // A braced list is evaluated from left to right, so the counters are read before the buffers
    // are taken.
    return Received{state->GetCounters(), assembly.TakeBuffers()};
}

// Builds the expected result: one string per range, in the order of the ranges.
RangeBuffers Cut(const std::string& file, std::span<const ByteRange> ranges) {
    RangeBuffers buffers;
    for (const ByteRange& range : ranges) buffers.push_back(file.substr(range.offset, range.size));
    return buffers;
}

// Writes the parts just as listed, so a test can reorder, repeat, overlap or omit them like a
// careless server.
std::string MultipartBody(const std::string& file, const Ranges& parts) {
    std::string body;
    for (const ByteRange& part : parts) body += MultipartPartHead("B", part) + file.substr(part.offset, part.size);
    return body + MultipartEnd("B");
}

// Splits a recorded answer at its first blank line; the 4 skips the two line ends there. The
// status line has no ": " and so drops out, while header names keep the case that the server used.
std::pair<HttpHeaders, std::string> ReadSample(const std::string& name) {
    const std::string answer = ReadTestFile(TestDataPath("ranges/" + name + ".http"));
    const size_t end = answer.find("\r\n\r\n");
    HttpHeaders headers;
    for (const std::string& line : SplitString(answer.substr(0, end), "\r\n")) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    return {headers, answer.substr(end + 4)};
}

TEST(RangeHeaders, RangesThatTouchBecomeOneRun) {
    // Both ends of an HTTP range are included, so a single byte at 500 is "500-500" and ten bytes
    // from 0 end at 9.
    EXPECT_EQ(BuildRangeHeader(Ranges{{500, 1}}), "bytes=500-500");
    EXPECT_EQ(BuildRangeHeader(Ranges{{0, 10}, {10, 10}, {20, 10}}), "bytes=0-29");
    // The last range starts at 5 GiB, which is 5368709120 and does not fit into 32 bits.
    EXPECT_EQ(BuildRangeHeader(Ranges{{0, 100}, {100, 50}, {5 * kGiB, 10}}), "bytes=0-149,5368709120-5368709129");
}

TEST(RangeHeaders, ReadsContentRangeAndBoundary) {
    EXPECT_EQ(*ParseContentRange("bytes 100-199/5000"), (ContentRange{100, 199, 5000}));
    // An unknown file size, written "*", is read as 0.
    EXPECT_EQ(*ParseContentRange("bytes 0-9/*"), (ContentRange{0, 9, 0}));
    // A type other than multipart is no error but gives an empty boundary. Inside quotes, "=" and
    // ";" belong to the boundary, as the next check shows.
    EXPECT_EQ(*MultipartBoundary("application/octet-stream"), "");
    EXPECT_EQ(*MultipartBoundary("multipart/byteranges; charset=x; boundary=\"Ab=c; d\""), "Ab=c; d");
}

TEST(RangeResponse, RefusesMalformedHeaders) {
    const std::string cases[][3] = {
        {"Content-Range", "items 0-9/10", "Invalid Content-Range header items 0-9/10: Unsupported range unit"},
        {"content-range", "bytes 0-9", "Invalid format"},
        {"content-range", "bytes 0-9-9/10", "Invalid format"},
        {"content-range", "bytes x-9/10", "Invalid start offset: Not a number"},
        {"content-range", "bytes 0-/10", "Invalid end offset: Empty string"},
        {"content-range", "bytes 5-4/10", "Invalid end offset"},
        {"content-range", "bytes 0-9/99999999999999999999", "Invalid file size: Out of range"},
        {"content-type", "multipart/byteranges", "Content-Type header multipart/byteranges: No multipart boundary"},
        {"content-type", "multipart/byteranges; boundary=\"\"", "No multipart boundary"},
        {"content-type", "multipart/byteranges; boundary=" + std::string(32769, 'b'), "Multipart boundary too large"},
    };
    for (const auto& [name, value, message] : cases) {
        EXPECT_FAILS(Receive({{0, 1}}, {{name, value}}, ""), kServerError, message);
    }
    // 32768 characters are the longest boundary accepted; the table above refuses one more. The
    // empty body is no failure here, since Receive() does not ask whether the ranges were filled.
    EXPECT_OK(Receive({{0, 1}}, {{"content-type", "multipart/byteranges; boundary=" + std::string(32768, 'b')}}, ""));
}

TEST(RangeResponse, ReadsTheAnswersOfRealServersHoweverTheyAreSplit) {
    const std::string file = ReadTestFile(TestDataPath("ranges/file-start.bin"));
    // The ranges lie far apart, touch, or have 20 unrequested bytes between them (100 to 119). A
    // server may answer the last two with one merged range, so the received parts need not match
    // the ranges asked for.
    const std::pair<std::string, Ranges> requests[] = {
        {"-three", {{0, 100}, {1000, 100}, {2000, 100}}},
        {"-adjacent", {{0, 100}, {100, 100}}},
        {"-gap20", {{0, 100}, {120, 80}}},
    };
    for (const std::string server : {"apache2", "lighttpd", "nginx"}) {
        for (const auto& [request, ranges] : requests) {
            const auto [headers, body] = ReadSample(server + request);
            // Going from single bytes up to the whole body puts a split at every position, also
            // inside delimiters and part headers.
            for (size_t pieceSize = 1; pieceSize <= body.size(); ++pieceSize) {
                ASSERT_OK_AND_ASSIGN(const Received received, Receive(ranges, headers, body, pieceSize));
                ASSERT_EQ(received.buffers, Cut(file, ranges)) << server << request << " in pieces of " << pieceSize;
                // The written bytes are the sum of the range sizes: 300, 200 and 180 for the three
                // requests. Bytes of a gap that the server sent along are not among them.
                ASSERT_EQ(received.counters.writtenBytes,
                          std::transform_reduce(ranges.begin(), ranges.end(), uint64_t{0}, std::plus(),
                                                std::mem_fn(&ByteRange::size)));
                // This counter takes in the whole body, with delimiters and part headers.
                ASSERT_EQ(received.counters.receivedBytes, body.size());
            }
        }
    }
}

TEST(RangeResponse, CountsEveryRequestedByteOnce) {
    const std::string file = RandomBytes(300, 1);
    const Ranges ranges = {{100, 10}, {200, 5}};
    // In "scattered pieces" the first four parts write 3 + 2 + 5 + 1 = 11 bytes. The last, 100 to
    // 107, adds only 100, 101, 104 and 106, which makes 15 written out of 19 sent. In "with a
    // hole" byte 104 is missing and byte 204 comes twice: the payload is 15 as in a full answer,
    // but only 14 are written.
    const struct {
        const char* what;
        Ranges parts;
        uint64_t written, payload;
    } cases[] = {
        {"merged, with more around", {{90, 120}}, 15, 120},
        {"in reverse order", {{200, 5}, {100, 10}}, 15, 15},
        {"in scattered pieces", {{107, 3}, {102, 2}, {200, 5}, {105, 1}, {100, 8}}, 15, 19},
        {"one twice in place of the other", {{100, 10}, {100, 5}}, 10, 15},
        {"with a hole", {{100, 4}, {105, 5}, {200, 5}, {204, 1}}, 14, 15},
    };
    for (const auto& [what, parts, written, payload] : cases) {
        SCOPED_TRACE(what);
        ASSERT_OK_AND_ASSIGN(const Received received, Receive(ranges, kMultipart, MultipartBody(file, parts)));
        EXPECT_EQ(received.counters.writtenBytes, written);
        EXPECT_EQ(received.counters.payloadBytes, payload);
        // What a hole holds is unspecified: the count alone tells that the answer is short.
        if (written == 15) {
            EXPECT_EQ(received.buffers, Cut(file, ranges));
        }
    }
}

TEST(Multipart, PassesOnWhatOnlyLooksLikeADelimiter) {
    // The first part contains near misses: a boundary cut short, one in lower case, and a lone
    // dash at the end. The second part has neither headers nor data. What follows the closing
    // delimiter is dropped, even if it looks like a new part.
    const std::string body =
        "--Bound\r\nName:   a: b  \r\n\r\n\r\n--Boun\r\r\n--bound\r\n-"
        "\r\n--Bound\r\n\r\n"
        "\r\n--Bound--\r\n--Bound\r\nignored";
    for (size_t pieceSize = 1; pieceSize <= body.size(); ++pieceSize) {
        std::string seen;
        MultipartByteRangesParser parser("Bound", [&](const MultipartPart& part, std::string_view data, bool final) {
            // One part may arrive over several calls, depending on the split. Joining the data and
            // adding the mark only on the final call makes the result the same for every piece
            // size.
            seen += data;
            // Header names are stored in lower case. The value begins after the first colon and
            // loses its outer blanks, which leaves "a: b".
            const auto header = part.headers.find("name");
            if (final) seen += CheckedFormat("<%1 %2>", part.index, header == part.headers.end() ? "" : header->second);
            return Maybe<void>(kSuccess);
        });
        for (size_t at = 0; at < body.size(); at += pieceSize) ASSERT_OK(parser.Parse(body.substr(at, pieceSize)));
        ASSERT_EQ(seen, "\r\n--Boun\r\r\n--bound\r\n-<0 a: b><1 >") << pieceSize;
    }
}

TEST(Multipart, RefusesMalformedBodies) {
    // Each line is tiny, so this body can only break a limit on the header block as a whole; the
    // single line of 65 KiB in the table breaks it too.
    std::string manyHeaders = "--B\r\n";
    while (manyHeaders.size() < 65 * kKiB) manyHeaders += "a: b\r\n";
    // Parts are counted from 0, so "part 1" in a message is the second one: its predecessor was
    // read without trouble before the failure.
    const std::string cases[][2] = {
        {"--A\r\n", "Invalid multipart boundary"},
        {"--B \r\n", "Invalid multipart body"},
        {"--B\r\nname\r\n", "Incomplete part header"},
        {"--B\r\n\rx", "Invalid part header block"},
        {"--B\r\nname: value\rx", "Invalid part header"},
        {"--B\r\nContent-Range: \r\n", "Invalid part header name or value"},
        {"--B\r\n: value\r\n", "Invalid part header name or value"},
        {"--B\r\n" + std::string(65 * kKiB, 'a'), "Part header block too large"},
        {manyHeaders, "Part header block too large"},
        {MultipartPartHead("B", {0, 1}) + "x\r\n--B\r\n\r\ny\r\n--B--",
         "Error reading part 1: Error parsing part: No Content-Range header"},
        {"--B\r\nContent-Range: bytes 1\r\n\r\ny\r\n--B--",
         "Error reading part 0: Error parsing part: Invalid Content-Range header bytes 1: Invalid format"},
    };
    for (const auto& [body, message] : cases) {
        // The message must not depend on whether the body comes byte by byte or at once.
        for (const size_t pieceSize : {size_t{1}, body.size()}) {
            const Maybe<Received> received = Receive({{0, 1}}, kMultipart, body, pieceSize);
            // This has to stop the test on a mismatch, because the next line reads a failure that
            // a successful result would not have.
            ASSERT_TRUE(FailedWith(received, kServerError)) << message;
            EXPECT_EQ(received.GetFailure().Message(), message);
        }
    }
}

}  // namespace
}  // namespace Tarn
