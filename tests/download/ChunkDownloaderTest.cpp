/*
 * Drives a ChunkDownloader through its whole cycle without a network. The fixture gives it a
 * callback that stores each range request with a result still open, and a test takes requests off
 * that queue and answers them with bytes or a failure while it watches the chunk results. Start
 * must come after the options and the thread count are set, since they are handed over there, and
 * before Download. The log supplies the byte counts that the results don't show.
 */
#include "download/chunks/ChunkDownloader.h"

#include <deque>
#include <optional>
#include <set>
#include <thread>

#include "download/downloader/RangeHeaders.h"
#include "tests/download/TestChunks.h"
#include "tests/support/Assertions.h"
#include "tests/support/LogRecorder.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Pair;
using Ids = std::vector<uint64_t>;

// The test answers each range request itself.
class ChunkDownloaderTest : public testing::Test {
protected:
    struct Request {
        std::string url;
        std::vector<ByteRange> ranges;
        // Copies share one state, so answering the copy that NextRequest returns completes the
        // result the downloader holds.
        WaitableResult<RangeBuffers> result;
    };

    // emplace destroys a previous downloader first, so a test can start again with other options.
    void Start() {
        const auto keep = [this](const std::string& url, const std::vector<ByteRange>& ranges,
                                 const CancellationToken*) {
            const std::lock_guard lock(mutex_);
            return requests_.emplace_back(Request{url, ranges}).result;
        };
        downloader.emplace(options, log.GetLogger(), keep, "https://cdn.test/bundles", decoderThreads);
    }

    std::vector<ChunkResult> Download(const Ids& ids, uint8_t group = 0) {
        return downloader->DownloadChunks(manifest.get(), ids, group);
    }

    size_t OpenRequests() {
        const std::lock_guard lock(mutex_);
        return requests_.size();
    }

    Request NextRequest() {
        // Gives up with an exception, which fails the test, where front() on an empty queue would
        // be undefined.
        if (!Eventually([&] { return OpenRequests() > 0; })) throw std::runtime_error("No request came");
        const std::lock_guard lock(mutex_);
        Request request = requests_.front();
        requests_.pop_front();
        return request;
    }

    // Fails the next request, and returns the last digit of its bundle's ID and its ranges.
    std::string RefuseNext() {
        const Request request = NextRequest();
        request.result.SetFailure(Failure(FailureCode::DownloaderConnection, "Refused"));
        return request.url.substr(request.url.rfind('.') - 1, 1) + " " + BuildRangeHeader(request.ranges);
    }

    // Makes a manifest with one bundle, in which the chunks 1, 2, … have these compressed sizes.
    void LayOut(const std::vector<uint32_t>& sizes) {
        std::vector<BundleChunkEntry> entries;
        for (const uint32_t size : sizes) entries.push_back({entries.size() + 1, 2 * size, size});
        manifest = ManifestOfBundles({{0xB, entries}});
    }

    const TestChunk first{300, 1}, second{400, 2};
    std::unique_ptr<ReleaseManifest> manifest = ManifestOfBundles({{0xB, {first.Entry(), second.Entry()}}});
    ChunkDownloaderOptions options;
    ThreadCount decoderThreads;
    LogRecorder log;

private:
    std::mutex mutex_;
    std::deque<Request> requests_;

protected:
    // Declared after everything its callback and its work use, so that it is destroyed before the
    // mutex, the queue, the log and the manifest.
    std::optional<ChunkDownloader> downloader;
};

TEST_F(ChunkDownloaderTest, GroupsNeighboursWithinTheLimits) {
    // The chunks lie at 0-99, 100-227, 228-277, 278-406, 407-416, 417-916 and 917-926. Leaving out
    // chunk 2 makes a gap of 128 bytes, which the default options bridge; leaving out chunk 4
    // makes one of 129, which they don't.
    LayOut({100, 128, 50, 129, 10, 500, 10});
    // The byte limit closes a request once it is reached, gaps included, and the last chunk may go
    // past it. With 278, chunks 1 and 3 span exactly 278 bytes and end the first request; 4 and 5
    // make 139, so 6 still joins and brings the second to 639. With all four limits at 0, a
    // request still carries one chunk.
    const struct {
        ChunkDownloaderOptions options;
        Ids ids;
        std::vector<std::string> requests;
    } cases[] = {
        {{}, {7, 5, 3, 1}, {"B bytes=0-277,407-416,917-926"}},
        {{.maxGap = 0}, {1, 3, 4}, {"B bytes=0-99,228-406"}},
        {{.maxRanges = 2}, {1, 3, 5, 7}, {"B bytes=0-277,407-416", "B bytes=917-926"}},
        {{.maxRanges = 1}, {3, 5}, {"B bytes=228-277", "B bytes=407-416"}},
        {{.maxRequestBytes = 278}, {1, 3, 4, 5, 6, 7}, {"B bytes=0-277", "B bytes=278-916", "B bytes=917-926"}},
        {{0, 0, 0, 0}, {1, 2}, {"B bytes=0-99", "B bytes=100-227"}},
    };
    for (const auto& expected : cases) {
        options = expected.options;
        Start();
        const std::vector<ChunkResult> results = Download(expected.ids);
        for (const std::string& request : expected.requests) EXPECT_EQ(RefuseNext(), request);
        for (const ChunkResult& result : results) EXPECT_FAILS(result.Wait(), FailureCode::DownloaderConnection);
        downloader.reset();
        EXPECT_EQ(OpenRequests(), 0u);
    }
}

TEST_F(ChunkDownloaderTest, HoldsBackAtTheOutstandingLimitAndGoesByGroupThenBundle) {
    manifest = ManifestOfBundles({{0xC, {{1, 9, 10}, {2, 9, 10}}}, {0xA, {{3, 9, 10}}}, {0xB, {{4, 9, 10}}}});
    // One 10-byte chunk fills the limit, so each request waits until the one before it has been
    // answered.
    options.maxOutstandingBytes = 10;
    Start();
    Download({1});
    ASSERT_TRUE(Eventually([&] { return OpenRequests() == 1; }));
    // Group 1 is queued before the group 0 chunks below, yet goes last.
    Download({1}, 1);
    Download({4, 3, 2});
    EXPECT_FAILS(Download({2}).at(0).Wait(), FailureCode::InvalidArgument, "Duplicate chunk");

    // Within group 0 the bundles go in the manifest's order, C, A, B, rather than by ID.
    for (const char* request : {"C bytes=0-9", "C bytes=10-19", "A bytes=0-9", "B bytes=0-9", "C bytes=0-9"}) {
        EXPECT_EQ(RefuseNext(), request);
    }
    const auto issued = log.Events("chunk_downloader.request_issued");
    for (const auto& event : issued) EXPECT_EQ(event.Get<uint64_t>("outstandingBytes"), 10u);
    // Once chunk 2 is issued, chunks 3 and 4 and the group 1 request for chunk 1 remain: 3 x 10
    // compressed and 3 x 9 uncompressed bytes.
    EXPECT_EQ(
        issued.at(1).text,
        "Issuing 10-byte 1-range download for 1 chunks from bundle 000000000000000C with 10 outstanding bytes and "
        "30/27 queued bytes");
}

TEST_F(ChunkDownloaderTest, RefusesWhatItCannotQueue) {
    Start();
    const std::vector<ChunkResult> results = Download({first.id, 404, first.id});
    // Refusals are ready as soon as the call returns, at the position of their ID; the first chunk
    // is queued as usual.
    ASSERT_TRUE(results.at(1).IsReady() && results.at(2).IsReady());
    EXPECT_FAILS(results[1].Wait(), FailureCode::InvalidArgument, "Unknown chunk");
    EXPECT_FAILS(results[2].Wait(), FailureCode::InvalidArgument, "Duplicate chunk");

    const auto tooNew = ManifestOfBundles({{0xB, {first.Entry()}}}, 4);
    EXPECT_FAILS(downloader->DownloadChunks(tooNew.get(), Ids{first.id}, 0).at(0).Wait(), FailureCode::InvalidArgument,
                 "Invalid chunking version 4");
    EXPECT_FAILS(downloader->DownloadChunks(nullptr, Ids{first.id}, 0).at(0).Wait(), FailureCode::InvalidArgument,
                 "Argument manifest can't be null");
}

TEST_F(ChunkDownloaderTest, AFailedRequestFailsItsChunksWithoutARetry) {
    Start();
    const std::vector<ChunkResult> results = Download({first.id, second.id});
    const Request request = NextRequest();
    EXPECT_EQ(request.url, "https://cdn.test/bundles/000000000000000B.bundle");
    request.result.SetFailure(Failure(FailureCode::DownloaderAuthorization, "Denied"));
    for (const ChunkResult& result : results) EXPECT_EQ(result.Wait().GetFailure().Message(), "Denied");

    downloader.reset();
    EXPECT_EQ(OpenRequests(), 0u);
    EXPECT_EQ(log.Records().back().level, LogLevel::Error);
    EXPECT_THAT(log.Texts().back(), testing::EndsWith("for 2 chunks from bundle 000000000000000B failed: Denied"));
}

TEST_F(ChunkDownloaderTest, FetchesOnlyADamagedChunkAgain) {
    Start();
    const std::vector<ChunkResult> results = Download({second.id, first.id});
    // The chunks adjoin, so one range brings them in bundle order, though they were asked for in
    // the other. The damaged half keeps its length, so the split between them still holds.
    NextRequest().result.SetValue(RangeBuffers{first.compressed + RandomBytes(second.compressed.size(), 3)});
    EXPECT_EQ(results[1].Wait().ValueOr(), first.data);

    const Request retry = NextRequest();
    EXPECT_THAT(retry.ranges, ElementsAre(ByteRange{first.compressed.size(), second.compressed.size()}));
    retry.result.SetValue(RangeBuffers{second.compressed});
    EXPECT_EQ(results[0].Wait().ValueOr(), second.data);

    const auto retried = log.Events("chunk_downloader.chunk_download_retried");
    ASSERT_EQ(retried.size(), 1u);
    EXPECT_EQ(retried[0].Get<uint64_t>("size"), second.compressed.size());
    // A request's bytes are outstanding until its last chunk has its result.
    const auto completed = log.Events("chunk_downloader.request_completed").at(0);
    EXPECT_THAT(completed.fields,
                IsSupersetOf({Pair("chunks", 2u), Pair("compressedBytes", 0u), Pair("uncompressedBytes", 0u)}));
    // End() is the offset plus the size, which for the last chunk equals the length of the whole
    // first request.
    EXPECT_EQ(completed.Get<uint64_t>("outstandingBytes"), retry.ranges[0].End());
    // The retry was issued once the first request's chunks had their results, so its bytes alone were outstanding.
    EXPECT_EQ(log.Events("chunk_downloader.request_issued").at(1).Get<uint64_t>("outstandingBytes"),
              second.compressed.size());
}

TEST_F(ChunkDownloaderTest, CompletesResultsInOrderWhileSeveralThreadsDecode) {
    // The large chunk takes longest to decode; the one after it arrives damaged and is fetched again.
    std::vector<TestChunk> chunks;
    chunks.emplace_back(8 * kMiB, 100);
    for (uint64_t seed = 101; seed < 121; ++seed) chunks.emplace_back(1000 + seed, seed);
    std::vector<BundleChunkEntry> entries;
    std::string bundle;
    Ids ids;
    for (const TestChunk& chunk : chunks) {
        entries.push_back(chunk.Entry());
        bundle += chunk.compressed;
        ids.push_back(chunk.id);
    }
    manifest = ManifestOfBundles({{0xB, entries}});
    options.maxRequestBytes = bundle.size();
    decoderThreads = {.fixed = 4};
    Start();

    std::mutex mutex;
    std::vector<size_t> order;
    std::set<std::thread::id> threads;
    const std::vector<ChunkResult> results = Download(ids);
    for (size_t i = 0; i < results.size(); ++i) {
        // The callbacks write to locals, so the test has to wait for all of them before it ends.
        results[i].Then([&, i](Maybe<Buffer> data) {
            const std::lock_guard lock(mutex);
            EXPECT_EQ(data.ValueOr().View(), chunks[i].data) << i;
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    }
    const size_t damaged = chunks[0].compressed.size();
    // The random bytes have the length of chunk 1, which keeps the later chunks at their offsets.
    NextRequest().result.SetValue(RangeBuffers{bundle.substr(0, damaged) + RandomBytes(chunks[1].compressed.size(), 7) +
                                               bundle.substr(damaged + chunks[1].compressed.size())});
    NextRequest().result.SetValue(RangeBuffers{chunks[1].compressed});
    ASSERT_TRUE(Eventually([&] {
        const std::lock_guard lock(mutex);
        return order.size() == chunks.size();
    }));

    // Chunk 0 holds back 2 to 20, though they may be decoded sooner, and chunk 1 comes last
    // because it needs the second request.
    std::vector<size_t> expected = {0};
    for (size_t i = 2; i < chunks.size(); ++i) expected.push_back(i);
    expected.push_back(1);
    const std::lock_guard lock(mutex);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(threads.size(), 1u);  // the chunk downloader's
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST_F(ChunkDownloaderTest, AChunkThatStaysDamagedFailsAfterItsRetries) {
    // Has the expected size and decompresses well, so the ID check alone can reject it.
    const TestChunk impostor(first.data.size(), 9);
    const std::pair<RangeBuffers, std::string> cases[] = {
        {{std::string(first.compressed.size(), 'x')}, "Error decompressing chunk " + FormatId(first.id) + ": "},
        {{impostor.compressed},
         "Error verifying chunk " + FormatId(first.id) + ": Invalid ID " + FormatId(impostor.id)},
        {{first.compressed.substr(1)}, "is missing from the download"},
        {{}, "is missing from the download"},
    };
    Start();
    for (const auto& [buffers, message] : cases) {
        const ChunkResult result = Download({first.id}).at(0);
        // One first attempt and three retries; the fourth bad answer settles the result.
        for (int attempt = 0; attempt < 4; ++attempt) NextRequest().result.SetValue(buffers);
        EXPECT_FAILS(result.Wait(), FailureCode::DownloadedCorruptData, message);
    }
}

TEST_F(ChunkDownloaderTest, SeedingGetsTheBytesAsTheyCame) {
    LayOut({2, 3, 4});
    Start();
    // Chunks 1 and 3 are joined across the 3 bytes of chunk 2, which belong to neither result. The
    // bytes are neither decompressed nor checked against the IDs.
    const std::vector<ChunkResult> results = downloader->DownloadChunksForSeeding(manifest.get(), Ids{3, 1}, 0);
    NextRequest().result.SetValue(RangeBuffers{"aabbbcccc"});
    EXPECT_EQ(results.at(0).Wait().ValueOr(), "cccc");
    EXPECT_EQ(results.at(1).Wait().ValueOr(), "aa");
}

TEST_F(ChunkDownloaderTest, StoppingCancelsEveryChunkAndOutlivesLateAnswers) {
    // A limit of 1 puts each chunk in a request of its own and lets one request out at a time, so
    // the stop finds one chunk in flight and one queued.
    options.maxRequestBytes = options.maxOutstandingBytes = 1;
    Start();
    std::vector<ChunkResult> results = Download({first.id, second.id});
    const Request request = NextRequest();
    downloader->Stop();
    results.push_back(Download({first.id}).at(0));
    for (const ChunkResult& result : results) {
        ASSERT_TRUE(result.IsReady());
        EXPECT_FAILS(result.Wait(), FailureCode::Cancelled);
    }
    downloader.reset();
    // The answer arrives after the downloader is gone; the request's copy keeps the shared state
    // alive.
    request.result.SetValue(RangeBuffers{first.compressed});
}

}  // namespace
}  // namespace Tarn::Testing
