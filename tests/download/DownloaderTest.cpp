// The downloader against a server that misbehaves on request.
#include "download/downloader/Multipart.h"
#include "download/downloader/RangeHeaders.h"
#include "download/downloader/TransferAttempt.h"
#include "tests/download/DownloaderFixture.h"
#include "tests/support/ScriptedServer.h"

namespace Tarn::Testing {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Pair;

constexpr FailureCode kServerError = FailureCode::DownloaderServerError;

// Serves the fixture's folder over a local server. The three helpers queue a request and block
// until its result is in. They reach through the optional downloader, so Start() must have run
// before them. They also pass the fixture's token, so cancelling it ends their requests.
class DownloaderTest : public DownloaderFixture {
protected:
    // The downloader belongs to the base class and would outlive the server and the URL declared
    // here. Resetting it first ends its work while they still exist.
    ~DownloaderTest() override { downloader.reset(); }

    Maybe<std::string> GetFile() { return downloader->QueueFileDownload(url, &token).Wait(); }
    Maybe<uint64_t> GetLength() { return downloader->QueueRequest(url, &token).Wait(); }
    Maybe<RangeBuffers> GetRanges() { return downloader->QueueRangeRequest(url, ranges, &token).Wait(); }

    // Polls the log, since the downloader works on while the test thread waits. False means that
    // the event didn't turn up in time.
    bool WaitForEvent(std::string_view name) {
        return Eventually([&] { return !log.Events(name).empty(); });
    }

    // The base constructor has already written "file" into this folder, so a request for it
    // without a scripted reply gets the real contents.
    ScriptedServer server{folder.Path()};
    const std::string url = server.Url("/file", "cdn.test");
};

TEST_F(DownloaderTest, FetchesFilesLengthsAndRangesOverOneConnection) {
    // Start() hands the options to the downloader's constructor, so settings have to be made
    // before it.
    options.requestHeaders = {{"x-extra", "1"}};
    options.socketReceiveBufferBytes = 64 * kKiB;
    Start();
    EXPECT_EQ(GetFile().ValueOr(), file);
    EXPECT_EQ(GetLength().ValueOr(), file.size());
    EXPECT_EQ(GetRanges().ValueOr(), rangeBytes);
    EXPECT_EQ(downloader->QueueRangeRequest(url, {ranges[0]}, nullptr).Wait().ValueOr(), std::vector{rangeBytes[0]});

    const std::vector<ServedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].method, "HEAD");
    // The ranges {10, 20} and {30, 5} touch, so they go out as one that ends at 10 + 20 + 5 - 1 =
    // 34. The last one ends at 20,000 + 25,000 - 1 = 44,999. The caller still gets three separate
    // buffers.
    EXPECT_EQ(requests[2].Header("range"), "bytes=10-34,20000-44999");
    EXPECT_EQ(requests[2].Header("accept"), "multipart/byteranges");
    // A single range needs no multipart answer, so the request asks for plain bytes.
    EXPECT_EQ(requests[3].Header("accept"), "application/octet-stream");
    for (const ServedRequest& request : requests) {
        EXPECT_EQ(request.Header("pragma"), "akamai-x-get-request-id, akamai-x-cache-on");
        EXPECT_EQ(request.Header("x-extra"), "1");
        EXPECT_EQ(request.Header("accept-encoding"), std::nullopt);
        // The requests ran one after the other, so a higher number would mean that the connection
        // wasn't reused.
        EXPECT_EQ(request.connection, 1u);
    }
}

TEST_F(DownloaderTest, EventsCarryTheFieldsThatStatisticsAndProgressRead) {
    // Replies are used up in order: the first attempt gets the 500, and its retry gets the headers
    // that identify the CDN.
    server.Enqueue({.status = 500});
    server.Enqueue({.headers = {{"CF-Ray", "ray1"}, {"X-Cache", "HIT"}}});
    options.maxRetries = 1;
    Start();
    ASSERT_OK(GetRanges());
    EXPECT_THAT(Milestones(), ElementsAre("range_request_started", "range_request_failed", "range_request_started",
                                          "range_request_completed"));
    // This request takes ID 2, which the checks of the file_download events expect.
    ASSERT_OK(GetFile());

    const auto last = [&](const std::string& name) {
        const auto events = log.Events("downloader." + name);
        return events.at(events.size() - 1);
    };
    const auto expectFields = [&](const std::string& name, const FieldMap& fields) {
        EXPECT_THAT(last(name).fields, IsSupersetOf(fields.begin(), fields.end())) << name;
    };
    // Request 1 is the retry that succeeded. The count covers the body as the server sent it, with
    // its multipart framing, and so differs from the 25,025 bytes written to the buffers.
    const uint64_t sent = server.Requests()[1].bodyBytesSent;
    for (const char* name : {"started", "failed", "data_received", "completed"}) {
        // The size is what the caller asked for, 20 + 5 + 25,000 = 25,025 bytes.
        expectFields("range_request_"s + name, {{"id", 1u}, {"size", 25'025u}, {"url", url}, {"connection", 7u}});
    }
    expectFields("range_request_data_received",
                 {{"writtenBytes", 25'025u}, {"receivedBytes", sent}, {"verbosity_int", 2}});
    // The attempt that failed was the first, hence 0 retries, and its reply had no header with a
    // remote ID. The completed attempt below counts 1 retry.
    expectFields("range_request_failed", {{"responseCode", 500}, {"retries", 0}, {"remoteId", "unknown"}});
    expectFields("range_request_completed", {{"ranges", 3u}, {"cache", "HIT"}, {"retries", 1}, {"verbosity_int", 1}});
    expectFields("file_download_length_received", {{"id", 2u}, {"size", 50'000u}});
    expectFields("file_download_data_received", {{"id", 2u}, {"size", 50'000u}, {"writtenBytes", 50'000u}});
    expectFields("file_download_completed", {{"size", 50'000u}, {"downloadedBytes", 50'000u}, {"cdn", "unknown"}});

    const auto completed = last("range_request_completed");
    EXPECT_GE(completed.Get<double>("ttfb"), 0);
    // The text joins the request's own ID and the CF-Ray value into "1 / ray1". That header is
    // also what makes the CDN cloudflare.
    EXPECT_EQ(
        completed.text,
        CheckedFormat("Completed 25025-byte 3-range request with ID 1 / ray1 to server 127.0.0.1 from CDN "
                      "cloudflare over connection 7 for URL %1 after %2$.3f secs, %3 downloaded bytes and 1 retries",
                      url, completed.Get<double>("duration"), sent));
    EXPECT_EQ(last("range_request_failed").level, LogLevel::Warn);
}

TEST(DetectCdn, TheFirstHeaderNamesItAndTheLastOnesCount) {
    // The first header settles the name, but the later x-wz-request-id replaces the ID "a" with
    // "b". Neither gives a cache state, so that stays empty.
    EXPECT_EQ(DetectCdn({{"x-amz-cf-id", "a"}, {"x-wz-request-id", "b"}}), (CdnInfo{"cloudfront", "b", ""}));
    // x-cache gives a state but names no CDN. The x-hw value then supplies the name, and its last
    // part, HIT, replaces the earlier MISS.
    EXPECT_EQ(DetectCdn({{"x-cache", "MISS"}, {"x-hw", "a.b.HIT"}}), (CdnInfo{"highwinds", "a.b.HIT", "HIT"}));
    // This x-hw value contains no state, so the MISS found before it stays.
    EXPECT_EQ(DetectCdn({{"cf-cache-status", "MISS"}, {"x-hw", "a"}}), (CdnInfo{"highwinds", "a", "MISS"}));
    EXPECT_EQ(DetectCdn({{"server", "a.b"}}), (CdnInfo{"unknown", "", ""}));
}

TEST_F(DownloaderTest, ChecksRangesBeforeAskingAnybody) {
    constexpr uint64_t kLargest = ~uint64_t{0};
    Start();
    // Ranges must be sorted and must not overlap: {0, 10} and {9, 5} share byte 9, and {10, 5} may
    // not come before {0, 5}. A range of one byte at the largest offset would end at 0 after
    // wrapping around. Ranges that merely touch are accepted, as the fixture's own show.
    const std::pair<std::vector<ByteRange>, const char*> cases[] = {
        {{{0, 0}}, "Invalid range size"},
        {{{0, 4 * kGiB}}, "Invalid range size"},
        {{{kLargest, 1}}, "Invalid overflowing range"},
        {{{0, 10}, {9, 5}}, "Invalid ranges"},
        {{{10, 5}, {0, 5}}, "Invalid ranges"},
    };
    for (const auto& [invalid, message] : cases) {
        EXPECT_FAILS(downloader->QueueRangeRequest(url, invalid, nullptr).Wait(), FailureCode::InvalidArgument,
                     message);
    }
    // An empty list succeeds with no buffers. The fallback has one element, so that a failure
    // can't pass for that result.
    EXPECT_THAT(downloader->QueueRangeRequest(url, {}, nullptr).Wait().ValueOr({"failed"}), testing::IsEmpty());
    EXPECT_THAT(server.Requests(), testing::IsEmpty());
}

TEST_F(DownloaderTest, RefusesAnswersThatAreNotTheFile) {
    // The limit is the file's exact size. One byte more is refused with the 50,001 in the message,
    // while the last check of this test shows that the limit itself is allowed.
    options.maxFileDownloadBytes = file.size();
    Start();
    // Code 56 is CURLE_RECV_ERROR, here for 100 headers of 20,000 bytes each. Code 18 is
    // CURLE_PARTIAL_FILE, as 9 bytes were announced and 3 came. The endless body shows that the
    // size limit also holds for bytes as they arrive.
    const struct {
        Reply reply;
        FailureCode code;
        const char* message;
    } cases[] = {
        {{.status = 404}, kServerError, "0 retries: HTTP request failed with response code 404"},
        {{.status = 401}, FailureCode::DownloaderAuthorization, "response code 401"},
        {{.status = 403}, FailureCode::DownloaderAuthorization, "response code 403"},
        {{.status = 302, .body = "Moved, but where?"}, kServerError, "HTTP request failed with response code 302"},
        {{.body = file + "!"}, kServerError, "File download too large at 50001 bytes"},
        {{.endless = true}, kServerError, "File download too large"},
        {{.headers = HttpHeaders(100, {"x", std::string(20'000, 'x')})}, FailureCode::DownloaderConnection, "code 56"},
        {{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 2abc\r\n\r\nhi"},
         kServerError,
         "Invalid Content-Length header value: 2abc: Not a number"},
        {{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ncut"}, FailureCode::DownloaderClientError, "code 18"},
    };
    for (const auto& [reply, code, message] : cases) {
        // Without retries one queued reply serves one request, so none is left over for the next
        // case.
        server.Enqueue(reply);
        EXPECT_FAILS(GetFile(), code, message);
    }
    EXPECT_EQ(GetFile().ValueOr(), file);
}

TEST_F(DownloaderTest, AnAnnouncedLengthIsNotTakenOnTrust) {
    // With 0 the option sets no limit here, yet lengths from 2^32 on are refused. 4,294,967,295
    // gets past that check and fails only because no body follows.
    options.maxFileDownloadBytes = 0;
    Start();
    server.Enqueue({.raw = "HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n"});
    EXPECT_FAILS(GetFile(), FailureCode::DownloaderClientError, "error code 18");
    server.Enqueue({.raw = "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n"});
    // A HEAD request expects no body, so this failure can come only from the announced length.
    EXPECT_FAILS(GetLength(), kServerError, "File download too large at 4294967296 bytes");

    // The redirect is followed, so both replies serve the same call. The length of the "Moved"
    // page must not be taken for the file's.
    server.Enqueue({.status = 302, .body = "Moved", .headers = {{"Location", "/elsewhere"}}});
    server.Enqueue({.raw = "HTTP/1.1 200 OK\r\n\r\n"});
    // Without a Content-Length the result is 0. The fallback of 1 keeps a failure from looking the
    // same.
    EXPECT_EQ(GetLength().ValueOr(1), 0u);
}

TEST_F(DownloaderTest, AnAnswerThatLacksRangesFails) {
    std::vector<ByteRange> eleven;
    // The ranges have gaps between them, so they can't be merged. They come to 1,100 bytes, of
    // which the recorded answer holds 1,000.
    for (uint64_t i = 0; i < 11; ++i) eleven.push_back({i * 1000, 100});
    server.Enqueue({.raw = ReadTestFile(TestDataPath("ranges/lighttpd-eleven.http"))});
    EXPECT_FAILS(Start().QueueRangeRequest(url, eleven, nullptr).Wait(), kServerError,
                 "Server only sent 1000 of the requested bytes");
    // The right status isn't enough: this 206 brings none of the wanted bytes.
    server.Enqueue({.status = 206});
    EXPECT_FAILS(GetRanges(), kServerError, "Server only sent 0 of the requested bytes");
}

// Adds up the bytes that a request asked for: "bytes=10-34,20000-44999" gives 25 + 25,000 =
// 25,025.
uint64_t RangeHeaderBytes(const ServedRequest& request) {
    uint64_t bytes = 0;
    for (const ByteRange& range : ParseRangeHeader(request.Header("range").value_or("")).ValueOr()) bytes += range.size;
    return bytes;
}

// The back-off is long enough to fail the test if an attempt that brought bytes had to wait for it.
TEST_F(DownloaderTest, ARetryKeepsWhatArrivedAndAsksAtOnceForTheRest) {
    // Two attempts stall below although one retry is allowed, so an attempt that brought bytes
    // can't have used it up.
    options.maxRetries = 1;
    options.retryBaseDelaySeconds = 60;
    options.stallTimeoutSeconds = 1;
    Start();
    // This much covers the first range sent, bytes 10 to 34, and a part of the second. The next
    // request has to begin inside the second one.
    server.Enqueue({.stallAfter = 10'000});
    server.Enqueue({.stallAfter = 5'000});
    EXPECT_EQ(GetRanges().ValueOr(), rangeBytes);

    const std::vector<ServedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(RangeHeaderBytes(requests[0]), 25'025u);
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_LT(RangeHeaderBytes(requests[i]), RangeHeaderBytes(requests[i - 1])) << "request " << i;
        // Bytes 10 to 34 came with the first attempt. Asking for them again would mean that they
        // had been thrown away.
        EXPECT_FALSE(requests[i].Header("range")->starts_with("bytes=10-")) << "request " << i;
    }
    // Each retry announces its own size, which is what it still lacks.
    const auto started = log.Events("downloader.range_request_started");
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[2].Get<uint64_t>("size"), RangeHeaderBytes(requests[2]));
}

TEST_F(DownloaderTest, RetriesWithoutProgressBackOffUntilTheyAreUsedUp) {
    options.maxRetries = 2;
    Start();
    // An error page is no part of the file: none of it lands in the ranges or counts as progress.
    server.SetScript([](auto&) { return Reply{.status = 503, .body = std::string(30'000, 'x')}; });
    // The error page has 30,000 bytes and the ranges need 25,025, so the request would look
    // complete if the page were written to the buffers.
    const Maybe<RangeBuffers> result = GetRanges();
    EXPECT_FAILS(result, kServerError, "2 retries: HTTP request failed with response code 503 (HTTP status 503");
    // One first attempt and two retries.
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_THAT(log.Events("downloader.range_request_data_received"), testing::IsEmpty());
}

TEST_F(DownloaderTest, AServerThatAnswersOnlySomeRangesIsAskedForTheRest) {
    std::vector<ByteRange> eleven;
    for (uint64_t i = 0; i < 11; ++i) eleven.push_back({i * 1000, 100});
    options.maxRetries = 1;
    server.Enqueue({.raw = ReadTestFile(TestDataPath("ranges/lighttpd-eleven.http"))});
    ASSERT_OK(Start().QueueRangeRequest(url, eleven, nullptr).Wait());
    const std::vector<ServedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Only the eleventh range was missing, and it starts at 10 * 1,000. The ten that arrived
    // aren't asked for again.
    EXPECT_EQ(requests[1].Header("range"), "bytes=10000-10099");
}

// Once every wanted byte is in, whatever follows or fails to follow is of no account.
TEST_F(DownloaderTest, ARequestEndsWhenItsRangesAreIn) {
    // The parts match the two merged ranges of the request, not the caller's three. The downloader
    // has to split the first part into buffers of 20 and 5 bytes.
    std::string parts;
    for (const ByteRange range : {ByteRange{10, 25}, ByteRange{20'000, 25'000}}) {
        parts += MultipartPartHead("Bb", range) + file.substr(range.offset, range.size);
    }
    // The extra headers bring their own line ending, because the blank line that closes the
    // headers follows directly. Without a Content-Length the body lasts until the connection
    // closes.
    const auto answer = [&](std::string_view type, std::string_view extraHeaders, std::string_view ending) {
        return "HTTP/1.1 206 Partial Content\r\nContent-Type: "s + std::string(type) + "\r\n" +
               std::string(extraHeaders) + "\r\n" + parts + std::string(ending);
    };
    const std::string endedWell = answer("multipart/byteranges; boundary=Bb", "", MultipartEnd("Bb"));
    // The faulty endings come after the last wanted byte. Insisting on the closing delimiter or
    // the announced length would turn them into failures.
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"closed", {.raw = endedWell}},
        {"names in any case", {.raw = answer("Multipart/ByteRanges; BOUNDARY=Bb", "", MultipartEnd("Bb"))}},
        {"no closing delimiter", {.raw = answer("multipart/byteranges; boundary=Bb", "", "")}},
        {"a cut closing delimiter", {.raw = answer("multipart/byteranges; boundary=Bb", "", "\r\n--B")}},
        {"shorter than announced",
         {.raw = answer("multipart/byteranges; boundary=Bb", "Content-Length: 99999\r\n", "")}},
        {"a body without end", {.endless = true}},
    };
    Start();
    for (const auto& [name, reply] : cases) {
        // Leaves only the last case's events for the checks after the loop.
        log.Clear();
        server.Enqueue(reply);
        EXPECT_EQ(GetRanges().ValueOr(), rangeBytes) << name;
    }
    // The last one was left soon after its ranges, and said so.
    const auto completed = log.Events("downloader.range_request_completed");
    ASSERT_EQ(completed.size(), 1u);
    // The 200 KiB leave room for framing and for data already on its way when the last range was
    // filled.
    EXPECT_LT(completed[0].Get<uint64_t>("downloadedBytes"), 25'025u + 200 * kKiB);
    EXPECT_EQ(log.Events("downloader.range_request_ignored").size(), 1u);
    // The boundary's value is not case-insensitive.
    server.Enqueue({.raw = answer("multipart/byteranges; boundary=BB", "", MultipartEnd("Bb"))});
    // The header announces "BB" but the parts are delimited by "Bb", so they don't count as parts.
    EXPECT_FALSE(GetRanges().Ok());
}

TEST_F(DownloaderTest, TheWholeFileIsAcceptedForRangesOnlyInTheEnd) {
    // With -1 the retries go on long enough to reach the attempt that accepts the whole file.
    options.maxRetries = -1;
    server.SetScript([](auto&) { return Reply{.ranges = Ranges::Ignore}; });
    Start();
    EXPECT_EQ(GetRanges().ValueOr(), rangeBytes);

    const auto failures = log.Events("downloader.range_request_failed");
    // The failures carry 0 to 4 retries. The sixth attempt gets the same kind of answer, and this
    // time the ranges are cut out of it.
    ASSERT_EQ(failures.size(), 5u);
    EXPECT_THAT(failures[4].text, testing::HasSubstr("4 retries: Server didn't honor range request (HTTP status 200"));
    EXPECT_EQ(failures[4].Get<int64_t>("responseCode"), 200);
    EXPECT_THAT(log.Events("downloader.range_request_ignored").at(0).fields,
                IsSupersetOf({Pair("payloadBytes", 50'000u), Pair("size", 25'025u)}));
}

TEST_F(DownloaderTest, AStalledTransferFails) {
    options.stallTimeoutSeconds = 1;
    server.Enqueue({.stallAfter = 100});
    Start();
    const Maybe<std::string> result = GetFile();
    ASSERT_TRUE(FailedWith(result, FailureCode::DownloaderConnection, "Download stalled"));
    // The field tells a stall from other failures with the same connection code.
    EXPECT_THAT(result.GetFailure().GetFields(), testing::Contains(Pair("stalled", true)));
    EXPECT_THAT(log.Texts(), testing::Contains("Cancelling stalled download request with ID 1"));
}

// One request each is waiting for a retry, running, and waiting for the only slot.
class OpenRequests : public DownloaderTest {
protected:
    // The order matters. The file download takes the 500 and gives up the slot while it waits to
    // retry, the range request then takes the stalling reply and keeps the slot, and the length
    // request finds no room.
    void SetUp() override {
        // A count of 0 still leaves one slot.
        options.connectionCount = 0;
        options.maxRetries = -1;
        // An hour for both the base and the maximum keeps the retry from coming due during a test.
        options.retryBaseDelaySeconds = options.retryMaxDelaySeconds = 3600;
        server.Enqueue({.status = 500});
        server.Enqueue({.stallAfter = 1000});
        retrying = Start().QueueFileDownload(url, &token);
        running = downloader->QueueRangeRequest(url, ranges, &runningToken);
        queued = downloader->QueueRequest(url, &token);
        // Data for the range request proves that the first request has failed and that the second
        // one is running.
        ASSERT_TRUE(WaitForEvent("downloader.range_request_data_received"));
    }
    // runningToken is destroyed before the destructor of DownloaderTest runs, so the reset there
    // would come too late for a request that still uses it.
    void TearDown() override { downloader.reset(); }

    CancellationToken runningToken;
    WaitableResult<std::string> retrying;
    WaitableResult<RangeBuffers> running;
    WaitableResult<uint64_t> queued;
};

TEST_F(OpenRequests, EndWhenTheirCallersCancel) {
    // This ends the waiting retry and the queued request. The running one has its own token and
    // goes on until the continuation below cancels it.
    token.Cancel();
    EXPECT_FAILS(retrying.Wait(), FailureCode::Cancelled);
    // A continuation may queue, so no lock is held when it runs.
    const auto next = queued.Then([&](const Maybe<uint64_t>& length) {
        EXPECT_FAILS(length, FailureCode::Cancelled);
        runningToken.Cancel();
        return downloader->QueueFileDownload(url, nullptr);
    });
    EXPECT_FAILS(running.Wait(), FailureCode::Cancelled);
    EXPECT_EQ(next.Wait().ValueOr(), file);
    // The length request never got a slot, so it leaves no event. The retry was cancelled between
    // attempts, so its last event is the failure and not a cancellation.
    EXPECT_THAT(Milestones(),
                ElementsAre("file_download_started", "file_download_failed", "range_request_started",
                            "range_request_cancelled", "file_download_started", "file_download_completed"));
}

TEST_F(OpenRequests, EndWhenTheDownloaderStops) {
    const auto next = retrying.Then([&](const Maybe<std::string>& body) {
        EXPECT_FAILS(body, FailureCode::Cancelled);
        return downloader->QueueFileDownload(url, nullptr);
    });
    downloader->Stop();
    // Nothing has been waited for yet, so Stop() itself must have finished the requests, including
    // the one that the continuation queued meanwhile.
    ASSERT_TRUE(next.IsReady() && running.IsReady() && queued.IsReady());
    EXPECT_FAILS(next.Wait(), FailureCode::Cancelled);
    EXPECT_FAILS(running.Wait(), FailureCode::Cancelled);
    EXPECT_FAILS(queued.Wait(), FailureCode::Cancelled);
    EXPECT_THAT(log.Texts(), testing::Contains("Cancelling download request with ID 2"));
    // These are the 500 and the stalled answer. Neither the queued request nor the continuation's
    // download reached the server.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(DownloaderTest, RunsAsManyTransfersAsItHasSlots) {
    options.connectionCount = 3;
    // Three stalled replies keep the three slots occupied until the test releases them.
    for (int i = 0; i < 3; ++i) server.Enqueue({.stall = true});
    Start();
    std::vector<WaitableResult<RangeBuffers>> results;
    for (int i = 0; i < 20; ++i) results.push_back(downloader->QueueRangeRequest(url, ranges, nullptr));
    ASSERT_TRUE(server.WaitForRequests(3));
    // The other 17 requests have to wait, although they were queued without delay.
    EXPECT_EQ(log.Events("downloader.range_request_started").size(), 3u);

    server.ReleaseStalled();
    for (const auto& result : results) EXPECT_EQ(result.Wait().ValueOr(), rangeBytes);
    // Connections are numbered from 1, so a number above 3 would mean that a slot opened a new one
    // instead of reusing its own.
    for (const ServedRequest& request : server.Requests()) EXPECT_LE(request.connection, 3u);
}

TEST_F(DownloaderTest, NoAttemptOverTheFallbackToHttpCarriesCredentials) {
    options.httpFallbackHosts = {"cdn.test"};
    // The odd capitals show that credentials are recognized whatever the case of their names,
    // while other headers still go out.
    options.requestHeaders = {{"AUTHORIZATION", "secret"}, {"Cookie", "secret"}, {"x-extra", "1"}};
    options.maxRetries = 1;
    // Forces a second attempt, so that the retry is checked for credentials as well.
    server.Enqueue({.status = 500});
    // Replaces the leading "http" by "https". The server speaks plain HTTP, so a request can
    // arrive only by the fallback.
    EXPECT_EQ(Start().QueueFileDownload("https" + url.substr(4), nullptr).Wait().ValueOr(), file);

    ASSERT_EQ(server.Requests().size(), 2u);
    for (const ServedRequest& request : server.Requests()) {
        EXPECT_EQ(request.Header("authorization"), std::nullopt);
        EXPECT_EQ(request.Header("cookie"), std::nullopt);
        EXPECT_EQ(request.Header("x-extra"), "1");
    }
}

}  // namespace
}  // namespace Tarn::Testing
