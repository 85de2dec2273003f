/*
 * Drives the progress tracker with hand-made log events and checks the records it reports. A test
 * starts a phase (file, update or rebuild), emits events through the tracker's own logger, and
 * reads the latest record and the number of records from the fixture. Events count only in the
 * phase they belong to, and the percentage never falls within a phase.
 */
#include "update/PatchProgressTracker.h"

#include "tests/support/Assertions.h"

namespace Tarn::Testing {
namespace {

class PatchProgressTrackerTest : public testing::Test {
protected:
    // The ID is the same for every event, so a second start event stands for a restart of the same
    // request. The URL tells the manifest's traffic from that of bundles.
    void Emit(const char* event, uint64_t size, uint64_t writtenBytes = 0, const char* url = "bundle") {
        const FieldMap fields = {{"id", uint64_t{1}}, {"size", size}, {"writtenBytes", writtenBytes}, {"url", url}};
        EmitVerboseEvent(tracker.GetEventLogger(), event, fields, "");
    }

    // Declared before the tracker, whose callback writes to both fields, so they outlive it.
    PatchProgressRecord last;
    int sent = 0;
    PatchProgressTracker tracker{{}, {}, [this](const PatchProgressRecord& record) {
                                     last = record;
                                     ++sent;
                                 }};
};

TEST_F(PatchProgressTrackerTest, ARestartedFileDownloadGoesOnFromWhereItWas) {
    tracker.StartFileProgress("manifest");
    Emit("downloader.range_request_started", 1000);
    EXPECT_EQ(sent, 0);

    Emit("downloader.file_download_length_received", 1000, 0, "manifest");
    Emit("downloader.file_download_data_received", 1000, 400, "manifest");
    Emit("downloader.file_download_data_received", 1000, 300, "manifest");
    // The length and the 400 bytes each send a record. The 300 don't, as writtenBytes is a running
    // total and this one is lower.
    EXPECT_EQ(sent, 2);
    Emit("downloader.file_download_length_received", 1000, 0, "manifest");
    EXPECT_DOUBLE_EQ(last.progress, 40);
    // The 400 bytes already received stay counted, and the new length is added to them.
    EXPECT_EQ(last.file.bytes.total, 1400u);
    Emit("downloader.file_download_data_received", 1000, 500, "manifest");
    // The new attempt fills what was left of the bar: 40 + 60 * 500 / 1000 = 70.
    EXPECT_DOUBLE_EQ(last.progress, 70);

    // The file has shrunk meanwhile, and more arrives than was announced.
    Emit("downloader.file_download_length_received", 100, 0, "manifest");
    EXPECT_DOUBLE_EQ(last.progress, 70);
    Emit("downloader.file_download_data_received", 100, 5000, "manifest");
    EXPECT_EQ(last.progress, 100);
    // The 5000 bytes are capped at the announced 100, on top of the 900 from before.
    EXPECT_EQ(last.file.bytes.done, 1000u);
}

TEST_F(PatchProgressTrackerTest, AnUpdateIsWeighedByItsKindsOfWork) {
    tracker.StartFileProgress("manifest");
    tracker.StartUpdateProgress(100, 100, 100);
    Emit("executor.slice_written", 150);
    // The figures fit weights of 1, 1 and 20 for the three kinds, with the 150 capped at the
    // planned 100: 100 / 2200 = 4.545%. The existing chunks then add as much again, and the
    // download brings the other 2000.
    EXPECT_NEAR(last.progress, 4.545, 0.001);
    Emit("executor.existing_internal_chunks", 50);
    Emit("executor.existing_external_chunks", 25);
    Emit("executor.existing_chunk_cached", 25);
    EXPECT_NEAR(last.progress, 9.091, 0.001);
    // Emit has no stage field, so this event is built by hand.
    EmitVerboseEvent(tracker.GetEventLogger(), "executor.execute_file_plan", {{"stage", uint64_t{7}}}, "");
    EXPECT_EQ(last.update.fileStage, 7);

    sent = 0;
    Emit("downloader.range_request_started", 100, 0, "manifest");
    Emit("rechunker.chunk_found", 100);
    EXPECT_EQ(sent, 0);
    Emit("downloader.range_request_started", 100);
    Emit("downloader.range_request_data_received", 100, 100);
    EXPECT_EQ(last.progress, 100);
}

TEST_F(PatchProgressTrackerTest, RetriesAddWorkButNeverLowerThePercentage) {
    tracker.StartUpdateProgress(0, 0, 10000);
    Emit("seed_downloader.seeded_read_completed", 5000);
    Emit("chunk_downloader.chunk_download_retried", 1000);
    EXPECT_DOUBLE_EQ(last.progress, 50);
    EXPECT_EQ(last.update.download.bytes.total, 11000u);
    // The current attempt covers what is still to come: 10000 - 5000 + 1000.
    EXPECT_EQ(last.update.download.attempt.total, 6000u);

    Emit("downloader.range_request_started", 6000);
    Emit("downloader.range_request_data_received", 6000, 3000);
    Emit("downloader.range_request_started", 6000);
    // Half of the attempt is half of the remaining 50%. Starting the request over discards its
    // 3000 bytes but not the percentage shown.
    EXPECT_DOUBLE_EQ(last.progress, 75);
    Emit("downloader.range_request_data_received", 6000, 6000);
    EXPECT_EQ(last.progress, 100);
}

TEST_F(PatchProgressTrackerTest, PercentagesStayWithinBounds) {
    tracker.StartUpdateProgress(0, 0, 0);
    // With no work planned the phase counts as complete, and nothing is divided by zero.
    EXPECT_EQ(last.progress, 100);
    tracker.StartRebuildProgress(0, 1);
    EXPECT_EQ(last.progress, 100);

    tracker.StartRebuildProgress(100, 1);
    Emit("rechunker.chunk_found", 25);
    // A new phase starts afresh, so the value may drop from the 100 of the phase before.
    EXPECT_EQ(last.progress, 25);
    Emit("rechunker.chunk_found", 200);  // the file has grown since it was listed
    Emit("rechunker.file_chunking_completed", 0);
    EXPECT_EQ(last.progress, 100);
    EXPECT_EQ(last.rebuild.files.done, 1u);
}

}  // namespace
}  // namespace Tarn::Testing
