/*
 * Checks how a PatchEventSender turns logged events into download statistics. Each test passes
 * named events with typed fields to the sender's own logger through Emit. It then reads the totals
 * with Snapshot, which leaves them in place, or with ResetDownloadStatistics, which hands them
 * over and starts again from nothing.
 */
#include "plugin/PatchEventSender.h"

#include <thread>

#include "tests/support/Assertions.h"
#include "tests/support/LogRecorder.h"

namespace Tarn::Testing {
namespace {

using namespace Client::QelPatch;
using namespace testing;

class PatchEventSenderTest : public Test {
protected:
    void Emit(std::string_view event, FieldMap fields = {}, const std::string& text = "") {
        EmitVerboseEvent(sender.GetLogger(), event, std::move(fields), text);
    }
    DownloadStatistics Snapshot() const { return sender.SnapshotDownloadStatistics(); }

    LogRecorder log;
    PatchEventSender sender{log.GetLogger(0)};
};

TEST_F(PatchEventSenderTest, SumsRequestsByServerAndCompletedOnesByConnection) {
    const auto request = [](uint64_t connection, uint64_t size, double ttfb, FieldMap more = {}) {
        more.Merge({{"server", "192.0.2.1"}, {"cdn", "wz"}, {"connection", connection}, {"size", size}});
        more.Merge({{"duration", 1.5}, {"ttfb", ttfb}});
        return more;
    };
    Emit("downloader.file_download_completed", request(1, 100, 0.25));
    Emit("downloader.range_request_completed", request(1, 300, 0.75));
    Emit("downloader.file_download_failed", request(2, 9000, 1.0, {{"errorCode", 28}, {"stalled", true}}), "Stalled");
    Emit("downloader.range_request_failed", request(2, 9000, 2.0, {{"responseCode", 200}, {"downloadedBytes", 7u}}));

    const DownloadStatistics statistics = Snapshot();
    const ServerStatistics& server = statistics.servers.at("192.0.2.1");
    // The server's totals take in failures: 100 + 300 + 7 bytes, where a failed request counts
    // what it downloaded and not its size of 9000, and a mean ttfb of (0.25 + 0.75 + 1 + 2) / 4 =
    // 1. The four durations of 1.5 make 6.0.
    EXPECT_THAT(ConnectionStatistics(server), FieldsAre("wz", "192.0.2.1", 407, 6.0, DoubleEq(1.0), 4));
    // Sizes come from completed requests alone, or the maximum would be 9000.
    EXPECT_EQ(std::tie(server.completedRequests, server.stalledRequests, server.minFileSize, server.maxFileSize),
              std::tuple(2u, 1u, 100u, 300u));
    EXPECT_THAT(server.curlFailures, ElementsAre(Pair(28, 1)));
    EXPECT_THAT(server.httpFailures, ElementsAre(Pair(200, 1)));
    // Connection 2 has had only failures, so it has no entry. Connection 1 has 400 bytes and a
    // mean ttfb of 0.5.
    EXPECT_THAT(statistics.connections, ElementsAre(Pair(1, FieldsAre("wz", "192.0.2.1", 400, 3.0, 0.5, 2))));
    ASSERT_THAT(statistics.downloadFailures, SizeIs(2));
    EXPECT_EQ(statistics.downloadFailures[0].message, "Stalled");
    EXPECT_EQ(statistics.rangeRequestsIgnoredRetried, 1u);
    EXPECT_EQ(statistics.failedRequestStreak, 2u);

    // One success ends the streak of two, and the reset returns the statistics as they were before
    // it cleared them.
    Emit("downloader.range_request_completed", request(1, 1, 0));
    EXPECT_EQ(sender.ResetDownloadStatistics().failedRequestStreak, 0u);
    EXPECT_THAT(Snapshot().servers, IsEmpty());
}

TEST_F(PatchEventSenderTest, ACountThatHasNotGrownStartsANewAttempt) {
    // The first pair makes the type of the others unsigned. For id 1 the count falls from 5000 to
    // 2000, so 5000 is set aside for the attempt that ended and the new one climbs to 6000. Id 2
    // repeats 4000, and even an equal count begins a new attempt.
    for (const auto& [id, bytes] : {std::pair(1u, 1000u), {1, 5000}, {2, 4000}, {1, 2000}, {2, 4000}, {1, 6000}}) {
        Emit("downloader.range_request_data_received", {{"id", id}, {"receivedBytes", bytes}});
    }
    EXPECT_THAT(Snapshot().rangeRequestBytes,
                UnorderedElementsAre(Pair(1, FieldsAre(6000, 5000)), Pair(2, FieldsAre(4000, 4000))));
}

TEST_F(PatchEventSenderTest, ARepairKeepsItsCauseAndRestartsTheDownloadTime) {
    Emit("downloader.range_request_started");
    const std::optional<SteadyTime> start = Snapshot().firstRangeRequestStart;
    Emit("downloader.range_request_started");
    Emit("downloader.range_request_completed");
    ASSERT_TRUE(start && Snapshot().lastRangeRequestEnd);
    EXPECT_EQ(Snapshot().firstRangeRequestStart, start);

    Emit("updater.partial_repair", {}, "Size differs");
    Emit("updater.full_repair", {{"failureCode_int", 10}}, "Bad chunk");
    Emit("downloader.file_download_started");
    // The repairs leave the request count alone: two range requests and one file download make 3.
    // The file download's start does not set the range request times again.
    const DownloadStatistics s = Snapshot();
    EXPECT_FALSE(s.firstRangeRequestStart || s.lastRangeRequestEnd);
    EXPECT_THAT(std::tie(s.partialRepairReason, s.partialRepairCode, s.fullRepairReason, s.fullRepairCode, s.requests),
                FieldsAre("Size differs", FailureCode::Unspecified, "Bad chunk", FailureCode::CorruptData, 3));
}

TEST_F(PatchEventSenderTest, FollowsTheQueuesAndTheResolver) {
    Emit("chunk_downloader.request_issued", {{"outstandingBytes", 9u}});
    Emit("chunk_downloader.request_completed",
         {{"outstandingBytes", 1u}, {"compressedBytes", 2u}, {"uncompressedBytes", 3u}});
    Emit("chunk_downloader.chunk_download_retried", {{"size", 50u}});
    Emit("executor.download_chunk", {{"size", 400u}, {"chunks", 3u}});
    // A chunk that is read comes off what the executor announced: 400 - 100 bytes and 3 - 1 chunks
    // remain.
    Emit("executor.chunk_download_read", {{"size", 100u}});
    Emit("downloader.range_request_ignored", {{"size", 4000u}, {"payloadBytes", 10000u}});
    // Only payload beyond the size asked for counts as ignored bytes. The first event gives 10000
    // - 4000 = 6000, and this one adds nothing instead of a negative amount.
    Emit("downloader.range_request_ignored", {{"size", 4000u}, {"payloadBytes", 3000u}});
    Emit("downloader.name_resolution_failed", {{"hostname", "cdn.test"}, {"errorCode", -2}}, "No such host");
    for (const char* event : {"resolver.dns_fallback", "resolver.dns_fallback", "resolver.doh_fallback"}) Emit(event);

    const DownloadStatistics s = Snapshot();
    EXPECT_THAT(std::tie(s.chunkRequests, s.outstandingBytes, s.queuedCompressedBytes, s.queuedUncompressedBytes),
                FieldsAre(1, 1, 2, 3));
    EXPECT_THAT(std::tie(s.chunkRetriedBytes, s.downloadingBytes, s.downloadingChunks), FieldsAre(50, 300, 2));
    EXPECT_THAT(std::tie(s.rangeRequestsIgnored, s.rangeRequestsIgnoredBytes), FieldsAre(2, 6000));
    EXPECT_THAT(std::tie(s.dnsFallbacks, s.dohFallbacks), FieldsAre(2, 1));
    EXPECT_THAT(s.nameResolutionFailures, ElementsAre(FieldsAre("No such host", -2, "cdn.test")));
}

TEST_F(PatchEventSenderTest, AnEventWithAMistypedFieldIsLoggedAndNotCounted) {
    // The field has to be a signed integer. 28u is unsigned, and the whole event is dropped for
    // it.
    Emit("downloader.range_request_failed", {{"errorCode", 28u}});
    EXPECT_THAT(Snapshot().downloadFailures, IsEmpty());
    EXPECT_THAT(log.Texts(), ElementsAre("Failed to deserialize event of type downloader.range_request_failed: "
                                         "Error deserializing field errorCode: Incompatible value type"));
}

TEST_F(PatchEventSenderTest, LosesNoEventToAConcurrentReset) {
    constexpr uint32_t kEvents = 2000;
    std::jthread emitter([&] {
        for (uint32_t i = 0; i < kEvents; ++i) Emit("downloader.range_request_started");
    });
    uint32_t counted = 0;
    // Each event must land in exactly one reset or in the snapshot after the join. If reading and
    // clearing were separate steps, an event between them would vanish from the sum.
    for (uint32_t i = 0; i < kEvents; ++i) counted += sender.ResetDownloadStatistics().requests;
    emitter.join();
    EXPECT_EQ(counted + Snapshot().requests, kEvents);
}

}  // namespace
}  // namespace Tarn::Testing
