// The executor alone, with no repair in front of it to put things right.
#include "update/execute/UpdateExecutor.h"

#include "data/PathId.h"
#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

using testing::IsEmpty;
using testing::SizeIs;

// Each test hands Execute the files of a release. The install and its database carry over from one
// call to the next, so a first call often sets up what the second one updates.
class UpdateExecutorTest : public testing::Test {
protected:
    // Serves the chunks from the release's own files.
    Maybe<void> Execute(const FileTree& files) {
        const TestRelease release = cdn.Publish(files);
        std::map<uint64_t, std::string> chunks;
        for (const FileHeader* file : release.manifest->GetFiles()) {
            // Cutting each chunk's size off the front, in the manifest's order, yields the
            // contents by chunk id. A chunk that occurs twice stores the same bytes again.
            std::string_view rest = files.at(release.manifest->GetFilePath(*file));
            for (const ManifestChunk* chunk : release.manifest->GetFileChunks(*file)) {
                chunks[chunk->id] = rest.substr(0, chunk->uncompressedSize);
                rest.remove_prefix(chunk->uncompressedSize);
            }
        }
        const ChunkSource source = [&](const ReleaseManifest*, std::span<const uint64_t> ids, uint8_t) {
            std::vector<ChunkResult> results;
            for (const uint64_t id : ids) {
                results.push_back(MakeReadyResult<Buffer>(chunks.at(id)));
                requestedBytes += chunks.at(id).size();
            }
            // The hook sees the results before the executor does and may change them.
            // requestedBytes already includes this batch.
            if (onBatch) onBatch(results);
            return results;
        };

        const std::unique_ptr<PatchDatabase> database = install.OpenDatabase();
        TARN_ASSIGN(const auto plan, CreateUpdatePlan(options.planner, *database, *release.manifest, {}, {}));
        // What the log holds afterwards comes from this execution alone, which the tests that
        // count events rely on.
        install.log.Clear();
        ChunkCache cache(options.chunkCache, "", {}, install.fileSystem);
        return UpdateExecutor(options.executor, install.log.GetLogger(), install.fileSystem, source, cache)
            .ExecuteUpdatePlan(install.target.installPath, plan.get(), database.get(), &*release.manifest, &token);
    }

    TestCdn cdn;
    TestInstall install;
    // An alias, so what a test sets here also applies to install.Run. It has to be declared after
    // install.
    InstallUpdaterOptions& options = install.options.installUpdater;
    CancellationToken token;
    std::function<void(std::vector<ChunkResult>&)> onBatch;
    uint64_t requestedBytes = 0;
};

TEST_F(UpdateExecutorTest, AFileToDeleteIsOpenedOnlyForItsChunks) {
    ASSERT_OK(Execute({{"dropped", "one"}, {"moved", "two"}}));
    ASSERT_OK(install.fileSystem.DeletePath(install / "dropped"));
    ASSERT_OK(install.fileSystem.DeletePath(install / "moved"));
    // The new file needs the chunk "two", which must be saved from "moved" before that file goes,
    // so its absence is an error. Nothing needs "one", so "dropped" is deleted without being
    // opened, and its row is gone although the run failed.
    EXPECT_FAILS(Execute({{"new", "two"}}), FailureCode::FileNotFound, "Error deleting file moved: Error opening file");
    EXPECT_FALSE(*install.OpenDatabase()->FindFile(PathIdHash("dropped")));
}

TEST_F(UpdateExecutorTest, PathsFromTheDatabaseCannotLeaveTheInstall) {
    ASSERT_OK(Execute({{"a", "contents"}}));
    WriteTestFile(install.directory / "victim", "contents");
    // Only the path in the row changes; the id is still that of "a". The victim has the same
    // contents as "a", so nothing but the check of the path can stop the copy.
    FileRecord row = install.OpenDatabase()->FindFile(PathIdHash("a"))->value();
    row.path = "../victim";
    ASSERT_OK(install.OpenDatabase()->ReplaceFile(row));

    EXPECT_FAILS(Execute({{"a", "contents"}, {"copy", "contents"}}), FailureCode::CorruptData,
                 "Error opening source file ../victim: Invalid path");
    // This release lacks "a", so the altered path now reaches the delete instead of the read.
    EXPECT_FAILS(Execute({{"other", "x"}}), FailureCode::CorruptData, "Error removing file from disk: Invalid path");
    ASSERT_OK(Execute({{"a", "changed"}}));
    EXPECT_TRUE(install.Holds({{"a", "changed"}}));
    EXPECT_EQ(ReadTestFile(install.directory / "victim"), "contents");
}

TEST_F(UpdateExecutorTest, StaleBytesDoNotSurviveAFailedDelete) {
    // Neither file is in the database. Writing the 3 bytes of "new" over the 19 stale ones would
    // leave 16 behind, and "empty" has no slice whose write could replace anything.
    WriteTree(install.target.installPath, {{"a", "a longer stale file"}, {"empty", "stale"}});
    install.fileSystem.FailOn("DeletePath", "", FailureCode::FileLocked);
    const FileTree files = {{"a", "new"}, {"empty", ""}};
    ASSERT_OK(Execute(files));
    EXPECT_TRUE(install.Holds(files));
    EXPECT_THAT(install.log.Texts(), testing::Contains("Error removing existing file a: Injected failure"));
}

TEST_F(UpdateExecutorTest, ADirectoryThatIsStillInUseStays) {
    ASSERT_OK(Execute({{"dir/a", "a"}}));
    // The database knows nothing of this file. The second release drops "dir/a", but its directory
    // isn't empty then, and that must not fail the update.
    WriteTestFile(install / "dir/mine", "mine");
    ASSERT_OK(Execute({{"b", "b"}}));
    EXPECT_TRUE(install.Holds({{"b", "b"}, {"dir/mine", "mine"}}));
}

TEST_F(UpdateExecutorTest, CancellingIsSeenBetweenItemsThatHaveNoSlices) {
    // Empty files have no slices, so a check made only between slices would miss the token. "a" is
    // still finished and "b" is never created.
    install.fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
        if (operation == "OpenForWrite" && path.ends_with("/a")) token.Cancel();
        return kSuccess;
    });
    EXPECT_FAILS(Execute({{"a", ""}, {"b", ""}}), FailureCode::Cancelled);
    EXPECT_TRUE(install.Holds({{"a", ""}}));
}

TEST_F(UpdateExecutorTest, AHalfWrittenFileIsTakenUpWithoutARepair) {
    options.planner.sliceSize = 1024;
    const FileTree files = {{"a", RandomBytes(6000, 1)}};
    // The counter goes on past 3, so only one write fails: two slices are on disk by then, and the
    // hook doesn't disturb the run that follows.
    install.fileSystem.SetHook([writes = 0](std::string_view operation, const std::string&) mutable -> Maybe<void> {
        if (operation == "WritePiecesAt" && ++writes == 3) return Failure(FailureCode::NoDiskSpace, "Full");
        return kSuccess;
    });
    EXPECT_FAILS(Execute(files), FailureCode::NoDiskSpace, "Error writing slice: Full");
    const ChunkIds written = install.RecordedChunks();
    EXPECT_FALSE(written.empty());

    const TestRelease release = cdn.Publish(files);
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));
    EXPECT_THAT(install.log.Events("updater.partial_repair"), IsEmpty());
    // The chunks recorded before the failure are trusted as they stand, and exactly the others are
    // fetched.
    EXPECT_EQ(install.FetchedChunks(release), ChunkIdsOf(release, written));
}

TEST_F(UpdateExecutorTest, DownloadsStayWithinTheLimitAndAreRequestedInBatches) {
    FileTree files;
    for (int i = 0; i < 200; ++i) files[std::to_string(i)] = RandomBytes(10, i);
    // The 200 chunks have 10 bytes each, 2000 in all. 99 of them make 990 bytes, and one more
    // reaches 1000, the bound that the events are held to.
    options.executor.maxDownloadingBytes = 995;
    size_t batches = 0;
    onBatch = [&](auto&) { ++batches; };
    ASSERT_OK(Execute(files));
    EXPECT_TRUE(install.Holds(files));
    EXPECT_LT(batches, 20u);
    const auto queued = install.log.Events("executor.download_chunk");
    ASSERT_THAT(queued, SizeIs(200));
    for (const auto& event : queued) EXPECT_LE(event.Get<uint64_t>("size"), 1000u);
}

// A slice writes its downloaded chunks from the downloader's buffers, and so holds them until it is written.
TEST_F(UpdateExecutorTest, ChunksThatASliceHoldsCountAgainstTheDownloadLimit) {
    // The short last slice of "a" leaves too much in flight for a top-up and too little for the next slice, which
    // then asks for more while it holds most of the limit.
    cdn.options.chunking = {2, 37, 37, 37};
    // With chunks of 37 bytes a slice takes 27 of them, 999 bytes, so "a" is written as slices of
    // 999 and 73 bytes.
    options.planner.sliceSize = 1000;
    options.executor.maxDownloadingBytes = 1000;
    const FileTree files = {{"a", RandomBytes(1072, 1)}, {"b", RandomBytes(4000, 2)}};
    // Everything is new, so what has been requested and not written is in flight or held.
    uint64_t most = 0;
    onBatch = [&](auto&) {
        uint64_t written = 0;
        for (const auto& event : install.log.Events("executor.slice_written")) written += event.Get<uint64_t>("size");
        most = std::max(most, requestedBytes - written);
    };
    ASSERT_OK(Execute(files));
    EXPECT_TRUE(install.Holds(files));
    // Shows that the limit was nearly reached; otherwise the upper bound would prove nothing.
    EXPECT_GT(most, 900u);
    EXPECT_LE(most, 1100u);  // the limit and one chunk
}

TEST_F(UpdateExecutorTest, ExistingChunksAreReadWithAsFewReadsAsPossible) {
    // A run of zeros is cut into chunks of the maximum size, so this file is one chunk ten times
    // over.
    const std::string contents = RandomBytes(6000, 1), zeros(10 * kTestChunking.maxChunkSize, '\0');
    ASSERT_OK(Execute({{"a", contents}, {"zeros", zeros}}));
    // "a" stays, so "copy" can read it in one piece of 6000 bytes. "zeros" is dropped, so its
    // chunk has to be cached before the delete, once for all ten places.
    ASSERT_OK(Execute({{"a", contents}, {"copy", contents}, {"moved zeros", zeros}}));
    const auto reads = install.log.Events("executor.existing_external_chunks");
    ASSERT_THAT(reads, SizeIs(1));
    EXPECT_EQ(reads[0].Get<uint64_t>("size"), 6000u);
    EXPECT_THAT(install.log.Events("executor.existing_chunk_cached"), SizeIs(1));
}

TEST_F(UpdateExecutorTest, ASliceGatheredFromManyFilesKeepsFewOpen) {
    cdn.options.chunking = {2, 32, 32, 32};
    FileTree files;
    std::string archive;
    // The assignment is evaluated first, so the archive is appended the same 32 bytes that the
    // file gets.
    for (int i = 0; i < 100; ++i) archive += files[std::to_string(i)] = RandomBytes(32, i);
    ASSERT_OK(Execute(files));

    size_t mostOpen = 0;
    install.fileSystem.SetHook([&](std::string_view, const std::string&) -> Maybe<void> {
        // The hook runs at every file operation, so this catches the peak. The archive needs all
        // 100 files, but fewer than 70 may be open at once.
        mostOpen = std::max(mostOpen, install.fileSystem.OpenFileCount());
        return kSuccess;
    });
    files["archive"] = archive;
    ASSERT_OK(Execute(files));
    EXPECT_TRUE(install.Holds(files));
    EXPECT_THAT(install.log.Events("executor.existing_external_chunks"), SizeIs(100));
    EXPECT_LT(mostOpen, 70u);
}

TEST_F(UpdateExecutorTest, RefusesOversizedSlicesAndBadDownloads) {
    const FileTree files = {{"a", "contents"}};
    // The slice has 8 bytes: a limit of 7 refuses it, and a limit of exactly 8 lets it through.
    options.executor.maxDownloadingBytes = 7;
    EXPECT_FAILS(Execute(files), FailureCode::InvalidArgument, "Slice is larger than the download limit");
    options.executor.maxDownloadingBytes = 8;

    // First too few results for the ids asked, then the right number with 5 bytes in place of 8.
    onBatch = [](auto& results) { results.clear(); };
    EXPECT_FAILS(Execute(files), FailureCode::InvalidArgument, "Invalid chunk downloader return value");
    onBatch = [](auto& results) { results[0] = MakeReadyResult<Buffer>("short"); };
    EXPECT_FAILS(Execute(files), FailureCode::InvalidArgument, "Invalid downloaded chunk uncompressed size of 5 bytes");
    onBatch = nullptr;
    EXPECT_OK(Execute(files));
}

}  // namespace
}  // namespace Tarn::Testing
