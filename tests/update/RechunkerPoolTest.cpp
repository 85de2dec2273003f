/*
 * Runs files on disk through a pool of worker threads and checks the chunks, log events and
 * failures that come back. A job starts with CheckChunkingParameters, which returns a waitable
 * result, so tests can queue many files before they wait for the first. ChunkBytes, which cuts the
 * same contents in memory, supplies the expected chunks. The last two tests are about stopping:
 * every result must become ready, either with the complete chunks or as cancelled, and no thread
 * may be left asleep.
 */
#include "update/chunking/RechunkerPool.h"

#include <thread>

#include "data/PatchDiskFileSystem.h"
#include "data/PathId.h"
#include "tests/support/Assertions.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestContainers.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

// Version, minimum, average and maximum size. The sizes are small so that files of about a
// thousand bytes already give several chunks.
constexpr ChunkingParameters kParameters = {3, 64, 256, 1024};

class RechunkerPoolTest : public testing::Test {
protected:
    // Queues one file without a key and blocks until it is done, so jobs started this way never
    // overlap.
    Maybe<std::vector<ChunkRecord>> Rechunk(const std::string& path, uint8_t format = kPlainFormat,
                                            const ChunkingParameters& parameters = kParameters) {
        return pool_.CheckChunkingParameters(path, parameters, format, "").Wait();
    }

    TempDirectory install_;
    PatchDiskFileSystem fs_;
    LogRecorder log_;
    // Declared last because it is built from the members above. Being destroyed first, it also
    // ends its threads while the file system, the log and the directory still exist.
    RechunkerPool pool_{{.workerCount = 3}, log_.GetLogger(), install_.Path(), fs_};
};

TEST_F(RechunkerPoolTest, CutsManyFilesAtOnceWithTheirFormatAndKey) {
    const std::string key(32, 'k');
    FileTree files;
    for (int i = 0; i < 12; ++i) {
        // The second entry grows from nothing in file 0 to 1,100 bytes in file 11, so the files
        // differ in length as well as in content.
        files["dir/" + std::to_string(i)] = MakePak({RandomBytes(900, i), RandomBytes(100 * i, 99)}, {.key = key});
    }
    WriteTree(install_.Path(), files);

    std::map<std::string, RechunkResult> results;
    // All twelve jobs are queued before any is waited for, so three workers have to take turns
    // with them.
    for (const auto& [path, _] : files) {
        results[path] = pool_.CheckChunkingParameters(path, kParameters, kPakFormat, key);
    }
    for (const auto& [path, contents] : files) {
        ASSERT_OK_AND_ASSIGN(auto expected, ChunkBytes(contents, kPakFormat, kParameters, key));
        // Cutting in memory knows no path, so the path ID that the pool adds is filled in before
        // comparing.
        for (ChunkRecord& chunk : expected) chunk.pathId = PathIdHash(path);
        EXPECT_EQ(results[path].Wait().ValueOr(), expected) << path;
    }
}

TEST_F(RechunkerPoolTest, ReportsEachChunkAndEachFileThatIsNotEmpty) {
    WriteTree(install_.Path(), {{"empty", ""}, {"abc", "abc"}});
    // An empty file is no valid PE file either, yet it succeeds with no chunks, and the exact list
    // of log lines below shows that it isn't reported.
    ASSERT_OK_AND_ASSIGN(const auto none, Rechunk("empty", kPeFormat));
    EXPECT_TRUE(none.empty());
    ASSERT_OK(Rechunk("abc"));

    EXPECT_THAT(log_.Texts(),
                testing::ElementsAre("Found 3-byte chunk 3D4EDA0AB8CF0D24 at offset 0 of file 44BC2CF5AD770999",
                                     "Found 1 chunks in file abc with id 44BC2CF5AD770999"));
    const auto chunk = log_.Events("rechunker.chunk_found").at(0);
    EXPECT_EQ(chunk.Get<uint64_t>("size"), 3U);
    EXPECT_EQ(GetVerbosity(chunk.fields), 2);
    EXPECT_EQ(GetVerbosity(log_.Events("rechunker.file_chunking_completed").at(0).fields), 1);
}

TEST_F(RechunkerPoolTest, ChecksTheParameters) {
    WriteTestFile(install_ / "file", "contents");
    // These two sit on the limits: 32 is the smallest minimum, 8 MiB the largest maximum, and
    // neighbouring sizes may be equal.
    EXPECT_OK(Rechunk("file", kPlainFormat, {1, 32, 32, 32}));
    EXPECT_OK(Rechunk("file", kPlainFormat, {3, 32, 8 * kMiB, 8 * kMiB}));

    // After the bad versions, each set breaks one rule: a minimum below 32, an average below the
    // minimum, a maximum below the average, and a maximum one byte above 8 MiB.
    const std::pair<ChunkingParameters, const char*> cases[] = {
        {{0, 0, 0, 0}, "Invalid chunking version 0"},      {{4, 32, 32, 32}, "Invalid chunking version 4"},
        {{2, 31, 64, 128}, "Invalid chunking parameters"}, {{2, 64, 32, 128}, "Invalid chunking parameters"},
        {{2, 32, 64, 32}, "Invalid chunking parameters"},  {{2, 32, 64, 8 * kMiB + 1}, "Invalid chunking parameters"}};
    for (const auto& [parameters, message] : cases) {
        EXPECT_FAILS(Rechunk("file", kPlainFormat, parameters), FailureCode::InvalidArgument, message);
    }
}

TEST_F(RechunkerPoolTest, AFileThatFailsEndsOnlyItsOwnJob) {
    // Offset 108 is the 100 bytes of the entry plus 8, where a zero leaves the index without
    // records.
    const std::string noRecords = Overwrite(MakePak({std::string(100, 'a')}), 108, 0);
    WriteTree(install_.Path(), {{"pak", noRecords}});

    EXPECT_FAILS(Rechunk("missing"), FailureCode::FileNotFound, "Error getting file size: ");
    EXPECT_FAILS(Rechunk("pak", kPeFormat), FailureCode::Unspecified, "Invalid PE DOS signature");
    EXPECT_FAILS(Rechunk("pak", kPakFormat), FailureCode::InvalidArgument, "Internal chunker error");
    // The same file that failed in two formats is cut plainly, which shows that the pool still
    // works after failed jobs.
    EXPECT_OK(Rechunk("pak"));
}

TEST_F(RechunkerPoolTest, DestructionCancelsTheRunningJobAndTheQueuedOnes) {
    WriteTestFile(install_ / "file", "contents");
    const WaitableResult<void> started;
    // Empty chunks never reach the end of the file, so only a stop ends this one.
    const auto endless = [&](const ChunkingContext& context, uint64_t, uint64_t) -> Maybe<void> {
        started.SetValue();
        for (;; std::this_thread::yield()) TARN_TRY(context.chunkFound(1, 0, 0));
    };
    std::vector<RechunkResult> results;
    {
        // With a single worker, the job of format 9 holds it and the two plain ones must stay in
        // the queue.
        RechunkerPool pool({.workerCount = 1, .registry = {{9, endless}}}, {}, install_.Path(), fs_);
        for (const uint8_t format : {9, 0, 0}) {
            results.push_back(pool.CheckChunkingParameters("file", kParameters, format, ""));
        }
        // Without this wait the pool might be destroyed before the first job runs, and no running
        // job would be cancelled.
        ASSERT_OK(started.Wait());
    }
    for (const RechunkResult& result : results) {
        // Asked before waiting, so that a result which was never completed fails the test instead
        // of blocking it.
        ASSERT_TRUE(result.IsReady());
        EXPECT_FAILS(result.Wait(), FailureCode::Cancelled);
    }
}

// Longer than any healthy stop takes, on any build.
constexpr auto kStopBound = std::chrono::seconds(60);

TEST_F(RechunkerPoolTest, AStopEndsFilesWhoseWorkersWaitForChunkIds) {
    // Small chunks make short jobs for the threads that compute the IDs, which end just as a worker begins to wait
    // for them: the moment at which a wait that misses its wake-up sleeps for good.
    constexpr ChunkingParameters kSmall = {2, kKiB, 4 * kKiB, 16 * kKiB};
    // The first file is a quarter the size of the others, so it finishes while they still have
    // much to do. With three workers, each file has one to itself.
    const FileTree files = {{"first", RandomBytes(3 * kMiB, 1)},
                            {"second", RandomBytes(12 * kMiB, 2)},
                            {"third", RandomBytes(12 * kMiB, 3)}};
    WriteTree(install_.Path(), files);
    // What each file gives when it is cut without a pool, as the measure for jobs that finish
    // before the stop.
    std::map<std::string, std::vector<ChunkRecord>> alone;
    for (const auto& [path, contents] : files) {
        ASSERT_OK_AND_ASSIGN(alone[path], ChunkBytes(contents, kPlainFormat, kSmall));
        for (ChunkRecord& chunk : alone[path]) chunk.pathId = PathIdHash(path);
    }

    // Whether a stop meets that moment is a matter of timing, so it is tried many times.
    for (int round = 0; round < 16; ++round) {
        // Stopped on a thread of its own, so that a stop that never ends is reported rather than waited for.
        auto pool = std::make_unique<RechunkerPool>(RechunkerOptions{.workerCount = 3, .hasherThreads = {.fixed = 2}},
                                                    PatchLogger(), install_.Path(), fs_);
        std::map<std::string, RechunkResult> results;
        for (const auto& [path, _] : files) results[path] = pool->CheckChunkingParameters(path, kSmall, 0, "");
        const WaitableResult<void> stopped;
        std::thread stopper;
        // The first file is done while the workers of the others are in the middle of theirs.
        if (results["first"].WaitFor(kStopBound)) stopper = std::thread([&] { pool->Stop(), stopped.SetValue(); });
        if (!stopper.joinable() || !stopped.WaitFor(kStopBound)) {
            // Destroying a thread that is still joinable would end the whole program before the
            // failure could be reported.
            if (stopper.joinable()) stopper.detach();
            static_cast<void>(pool.release());  // its threads are stuck, so it cannot be destroyed
            FAIL() << "Round " << round << " did not end";
        }
        stopper.join();
        for (const auto& [path, result] : results) {
            ASSERT_TRUE(result.IsReady());
            const Maybe<std::vector<ChunkRecord>> chunks = result.Wait();
            // A job may win or lose the race against the stop, but it must never pass off a part
            // of its chunks as a success.
            if (chunks) {
                EXPECT_EQ(*chunks, alone[path]) << path;
            } else {
                EXPECT_FAILS(chunks, FailureCode::Cancelled);
            }
        }
    }
}

}  // namespace
}  // namespace Tarn::Testing
