#include "update/execute/ChunkCache.h"

#include <filesystem>

#include "tests/support/Assertions.h"
#include "tests/support/HookedFileSystem.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

class ChunkCacheTest : public testing::Test {
protected:
    static void FillWithTenBytes(ChunkCache& cache) {
        ASSERT_OK(cache.AddChunk(1, "first"));
        ASSERT_OK(cache.AddChunk(1, "again"));
        ASSERT_OK(cache.AddChunk(2, "other"));
        std::string data(5, '\0');
        ASSERT_OK(cache.ReadChunk(2, data));
        EXPECT_EQ(data, "other");
        ASSERT_OK(cache.ReadChunk(1, data));
        EXPECT_EQ(data, "first");
        EXPECT_FAILS(cache.ReadChunk(3, data), FailureCode::CorruptData, "Chunk not found");
        data.resize(6);
        EXPECT_FAILS(cache.ReadChunk(1, data), FailureCode::CorruptData, "5 bytes instead of 6");
    }

    static std::string Read(const ChunkCache& cache, uint64_t chunkId, size_t size) {
        std::string data(size, '\0');
        EXPECT_OK(cache.ReadChunk(chunkId, data));
        return data;
    }

    // Counts the reads of the kept file.
    void CountReads() {
        fileSystem.SetHook([this](std::string_view operation, const std::string& path) -> Maybe<void> {
            if (operation == "ReadAt" && path == keptPath) ++reads;
            return kSuccess;
        });
    }

    TempDirectory directory;
    int reads = 0;
    const ChunkCacheOptions options = {.directory = directory.Path(), .capacity = 10};
    const std::string keptPath = directory / "Game.db-chunks";
    HookedFileSystem fileSystem;
    LogRecorder log;
};

TEST_F(ChunkCacheTest, KeepsChunksInATemporaryFileThatGoesWithIt) {
    {
        ChunkCache cache(options, "", log.GetLogger(), fileSystem);
        FillWithTenBytes(cache);
        EXPECT_OK(cache.AddChunk(3, "beyond the capacity"));

        fileSystem.FailOn("WriteAt", "", FailureCode::NoDiskSpace);
        EXPECT_FAILS(cache.AddChunk(4, "lost"), FailureCode::NoDiskSpace);
        EXPECT_FALSE(cache.Contains(4));
    }
    EXPECT_THAT(ReadTree(directory.Path()), IsEmpty());
}

TEST_F(ChunkCacheTest, FallsBackToBoundedMemory) {
    fileSystem.FailOn("CreateTempFile", "", FailureCode::AccessDenied);
    ChunkCache cache(options, "", log.GetLogger(), fileSystem);
    EXPECT_THAT(log.Texts(), ElementsAre("Error creating chunk cache file: Injected failure"));
    FillWithTenBytes(cache);
    EXPECT_FAILS(cache.AddChunk(3, "x"), FailureCode::Unspecified,
                 "In-memory chunk cache reached maximum size of 10 bytes");
}

TEST_F(ChunkCacheTest, AKeptFileServesTheNextCacheUntilItIsDiscarded) {
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
        FillWithTenBytes(cache);
        EXPECT_THAT(cache.InheritedChunks(), IsEmpty());
    }
    const std::string written = ReadTestFile(keptPath);
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
        EXPECT_THAT(cache.InheritedChunks(), UnorderedElementsAre(1, 2));
        EXPECT_EQ(Read(cache, 1, 5), "first");
        ASSERT_OK(cache.AddChunk(2, "again"));
        EXPECT_EQ(ReadTestFile(keptPath), written);  // nothing is stored twice
        ASSERT_OK(cache.AddChunk(3, "third"));
        cache.Forget(1);
        EXPECT_FALSE(cache.Contains(1));
    }
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
        EXPECT_EQ(Read(cache, 3, 5), "third");
        cache.Discard();
        EXPECT_FALSE(cache.Contains(3));
    }
    EXPECT_THAT(ReadTree(directory.Path()), IsEmpty());
    EXPECT_THAT(log.Texts(), IsEmpty());
}

// A run killed while it writes leaves a file cut off anywhere.
TEST_F(ChunkCacheTest, AFileCutOffAnywhereKeepsItsWholeRecords) {
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
        ASSERT_OK(cache.AddChunk(1, "first"));
        ASSERT_OK(cache.AddChunk(2, "second"));
    }
    const std::string whole = ReadTestFile(keptPath);
    const size_t firstEnd = 8 + 12 + 5;
    for (size_t length = 8; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        WriteTestFile(keptPath, whole.substr(0, length));
        {
            ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
            EXPECT_EQ(cache.Contains(1), length >= firstEnd);
            EXPECT_EQ(cache.Contains(2), length == whole.size());
            ASSERT_OK(cache.AddChunk(3, "third"));
        }
        ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem);
        EXPECT_EQ(Read(reopened, 3, 5), "third");
        if (length >= firstEnd) {
            EXPECT_EQ(Read(reopened, 1, 5), "first");
        }
    }
    EXPECT_THAT(log.Texts(), IsEmpty());
}

// A file that grew before its bytes reached the disk, or a sparse one, ends in zeros, which are no records.
TEST_F(ChunkCacheTest, ZerosEndTheRecordsAndAreCutOff) {
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
        ASSERT_OK(cache.AddChunk(1, "first"));
        ASSERT_OK(cache.AddChunk(2, "second"));
        ASSERT_OK(cache.AddChunk(0, "zero"));
        ASSERT_OK(cache.AddChunk(3, ""));
        EXPECT_EQ(Read(cache, 0, 4), "zero");
    }
    const std::string whole = ReadTestFile(keptPath);
    std::filesystem::resize_file(keptPath, 64 * kMiB);

    CountReads();
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
        EXPECT_THAT(cache.InheritedChunks(), UnorderedElementsAre(1, 2));
        EXPECT_EQ(Read(cache, 2, 6), "second");
        EXPECT_LE(reads, 3);  // the magic, a block of records, the chunk
        EXPECT_EQ(ReadTestFile(keptPath), whole);
        ASSERT_OK(cache.AddChunk(4, "fourth"));
    }
    ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem);
    EXPECT_THAT(reopened.InheritedChunks(), UnorderedElementsAre(1, 2, 4));
    EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(ChunkCacheTest, AStopEndsTheReadingAndLeavesTheFileWhole) {
    const std::string large = RandomBytes(3 * kMiB / 2, 1);
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
        for (const uint64_t id : {1, 2, 3}) ASSERT_OK(cache.AddChunk(id, large));
    }
    const std::string whole = ReadTestFile(keptPath);

    // Each record's header lies in a block of its own; the stop comes with the first block.
    CancellationToken token;
    fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
        if (operation == "ReadAt" && path == keptPath && ++reads == 2) token.Cancel();
        return kSuccess;
    });
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, &token);
        EXPECT_THAT(cache.InheritedChunks(), ElementsAre(1));
        EXPECT_EQ(reads, 2);
        EXPECT_FAILS(cache.DropUnusedRecords(&token), FailureCode::Cancelled);
    }
    EXPECT_EQ(ReadTestFile(keptPath), whole);

    ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem);
    EXPECT_THAT(reopened.InheritedChunks(), UnorderedElementsAre(1, 2, 3));
    EXPECT_EQ(Read(reopened, 3, large.size()), large);
    EXPECT_THAT(log.Texts(), IsEmpty());
}

// What runs that break off keep stays within twice what the plan uses.
TEST_F(ChunkCacheTest, RecordsThatThePlanDoesNotUseLeaveTheFileOnceTheyAreMost) {
    const std::string chunks[] = {RandomBytes(100, 1), RandomBytes(100, 2), RandomBytes(100, 3)};
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
        for (const uint64_t id : {1, 2, 3}) ASSERT_OK(cache.AddChunk(id, chunks[id - 1]));
    }
    const std::string whole = ReadTestFile(keptPath);
    const size_t record = 12 + 100;
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
        cache.Forget(2);
        ASSERT_OK(cache.DropUnusedRecords(nullptr));
        EXPECT_EQ(ReadTestFile(keptPath), whole);

        cache.Forget(1);
        ASSERT_OK(cache.DropUnusedRecords(nullptr));
        EXPECT_EQ(ReadTestFile(keptPath), whole.substr(0, 8) + whole.substr(8 + 2 * record));
        EXPECT_EQ(Read(cache, 3, 100), chunks[2]);
        ASSERT_OK(cache.AddChunk(4, "fourth"));
    }
    ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem);
    EXPECT_THAT(reopened.InheritedChunks(), UnorderedElementsAre(3, 4));
    EXPECT_EQ(Read(reopened, 3, 100), chunks[2]);
    EXPECT_EQ(Read(reopened, 4, 6), "fourth");
    EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(ChunkCacheTest, AFileThatCannotBeReadIsReplaced) {
    for (const std::string contents : {"QELCH", "not a cache file at all"}) {
        WriteTestFile(keptPath, contents);
        log.Clear();
        {
            ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
            EXPECT_THAT(log.Texts(), ElementsAre(testing::StartsWith("Error reading chunk cache file")));
            EXPECT_THAT(cache.InheritedChunks(), IsEmpty());
            ASSERT_OK(cache.AddChunk(1, "first"));
        }
        ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem);
        EXPECT_EQ(Read(reopened, 1, 5), "first");
    }

    // Nor does a file that cannot even be opened fail the cache.
    log.Clear();
    fileSystem.FailOn("OpenForWrite", "Game.db-chunks", FailureCode::AccessDenied);
    ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
    EXPECT_THAT(log.Texts(), ElementsAre(testing::StartsWith("Error reading chunk cache file"),
                                         testing::StartsWith("Error creating chunk cache file")));
    FillWithTenBytes(cache);
}

}  // namespace
}  // namespace Tarn::Testing
