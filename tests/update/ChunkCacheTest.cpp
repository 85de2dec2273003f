/*
 * Drives a ChunkCache through a file system whose operations can be counted or made to fail, and
 * compares what it serves, logs and leaves on disk. The tests of the kept file let one cache write
 * it or forge it by hand, then open another on it with a list of usable chunks, after the first
 * has been closed by leaving its block. The file is an 8-byte magic followed by records of a
 * 12-byte header and the chunk's bytes, and the offsets worked out in the tests rest on that
 * layout.
 */
#include "update/execute/ChunkCache.h"

#include <filesystem>
#include <optional>

#include "core/Bytes.h"
#include "core/CheckedFormat.h"
#include "core/Files.h"
#include "data/ChunkId.h"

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

// A chunk's bytes, under the ID that they hash to.
struct TestChunk {
    // The hash has to be taken before the bytes are moved away. Members are initialised in the
    // order of their declaration, so id must stay declared above data.
    explicit TestChunk(std::string bytes) : id(ChunkIdHash(bytes, kHashType)), data(std::move(bytes)) {}

    static constexpr uint8_t kHashType = 2;
    uint64_t id;
    std::string data;
};

UsableChunks UsableOf(std::initializer_list<const TestChunk*> chunks) {
    UsableChunks usable = {.hashType = TestChunk::kHashType};
    for (const TestChunk* chunk : chunks) usable.sizes.emplace(chunk->id, chunk->data.size());
    return usable;
}

// A record of the file as a run writes it.
std::string Record(uint64_t chunkId, std::string_view data) {
    // Nothing checks here that the ID fits the data, so tests can forge records. Record(1, "x") is
    // 13 bytes: 01 and seven zeros, 01 and three zeros, then the x.
    std::string record;
    AppendLittleEndian(record, chunkId);
    AppendLittleEndian(record, static_cast<uint32_t>(data.size()));
    return record.append(data);
}

constexpr std::string_view kMagic = "QELCHNK1";

class ChunkCacheTest : public testing::Test {
protected:
    // Fills the capacity of 10 exactly with "first" and "other", 5 bytes each. The second chunk
    // under ID 1 is accepted but neither replaces the first nor counts. A failed ASSERT_OK returns
    // from this helper only, so the calling test goes on.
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

    // The size must be the chunk's exact one, since ReadChunk refuses a buffer of another length.
    // EXPECT_OK is used because a fatal assertion cannot return from a function that yields a
    // value.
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
        // These 19 bytes are more than the whole capacity of 10, yet the file takes them: the
        // limit applies to the memory fallback.
        EXPECT_OK(cache.AddChunk(3, "beyond the capacity"));

        // A chunk whose write fails must not be listed, or a later read would find no bytes behind
        // its ID.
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
    // The two stored chunks use up all 10 bytes, so a single byte more is refused.
    EXPECT_FAILS(cache.AddChunk(3, "x"), FailureCode::Unspecified,
                 "In-memory chunk cache reached maximum size of 10 bytes");
}

TEST_F(ChunkCacheTest, AKeptFileServesTheNextCacheUntilItIsDiscarded) {
    const TestChunk first("first"), other("other"), third("third");
    const UsableChunks all = UsableOf({&first, &other, &third});
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, all);
        ASSERT_OK(cache.AddChunk(first.id, first.data));
        // These bytes do not hash to the ID, and the call still succeeds: a chunk already held is
        // skipped.
        ASSERT_OK(cache.AddChunk(first.id, "again"));
        ASSERT_OK(cache.AddChunk(other.id, other.data));
        EXPECT_THAT(cache.InheritedChunks(), IsEmpty());
    }
    const std::string written = ReadTestFile(keptPath);
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, all);
        EXPECT_THAT(cache.InheritedChunks(), UnorderedElementsAre(first.id, other.id));
        EXPECT_EQ(Read(cache, first.id, 5), "first");
        // An inherited chunk counts as held, so adding it writes nothing. The file is compared
        // byte for byte before the third chunk is appended.
        ASSERT_OK(cache.AddChunk(other.id, "again"));
        EXPECT_EQ(ReadTestFile(keptPath), written);  // nothing is stored twice
        ASSERT_OK(cache.AddChunk(third.id, third.data));
    }
    {
        // What the plan cannot use is not taken.
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, UsableOf({&third}));
        EXPECT_THAT(cache.InheritedChunks(), ElementsAre(third.id));
        EXPECT_EQ(Read(cache, third.id, 5), "third");
        // A kept file outlives its cache unless it is discarded. Discard takes the chunks out of
        // the cache at once, and the file goes with them.
        cache.Discard();
        EXPECT_FALSE(cache.Contains(third.id));
    }
    EXPECT_THAT(ReadTree(directory.Path()), IsEmpty());
    EXPECT_THAT(log.Texts(), IsEmpty());
}

// A run killed while it writes leaves a file cut off anywhere.
TEST_F(ChunkCacheTest, AFileCutOffAnywhereKeepsItsWholeRecords) {
    const TestChunk first("first"), second("second"), third("third");
    const UsableChunks all = UsableOf({&first, &second, &third});
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, all);
        ASSERT_OK(cache.AddChunk(first.id, first.data));
        ASSERT_OK(cache.AddChunk(second.id, second.data));
    }
    const std::string whole = ReadTestFile(keptPath);
    // Magic, header and data of the first record end at 25, and the second record of 12 + 6 bytes
    // ends the file at 43. So lengths 8 to 24 hold no whole record, 25 to 42 hold the first, and
    // 43 holds both.
    const size_t firstEnd = 8 + 12 + 5;
    // Starts at 8 because a file with an incomplete magic is not a list of records cut short but
    // an unreadable file, which is logged and replaced.
    for (size_t length = 8; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        WriteTestFile(keptPath, whole.substr(0, length));
        {
            ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, all);
            EXPECT_EQ(cache.Contains(first.id), length >= firstEnd);
            EXPECT_EQ(cache.Contains(second.id), length == whole.size());
            // The new record has to start where the last whole one ends. Written behind the
            // fragment, it would be out of reach for the next cache, which the reopening would
            // show.
            ASSERT_OK(cache.AddChunk(third.id, third.data));
        }
        ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem, all);
        EXPECT_EQ(Read(reopened, third.id, 5), "third");
        if (length >= firstEnd) {
            EXPECT_EQ(Read(reopened, first.id, 5), "first");
        }
    }
    EXPECT_THAT(log.Texts(), IsEmpty());
}

// A file that grew before its bytes reached the disk, or a sparse one, ends in zeros, which are no records.
TEST_F(ChunkCacheTest, ZerosEndTheRecordsAndAreCutOff) {
    const TestChunk first("first"), second("second"), fourth("fourth");
    const UsableChunks all = UsableOf({&first, &second, &fourth});
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, all);
        ASSERT_OK(cache.AddChunk(first.id, first.data));
        ASSERT_OK(cache.AddChunk(second.id, second.data));
        // This header has a zero ID but a size of 4, so it does not end the records: the zeros may
        // be cut off only after it.
        ASSERT_OK(cache.AddChunk(0, "zero"));
        ASSERT_OK(cache.AddChunk(3, ""));
        EXPECT_EQ(Read(cache, 0, 4), "zero");
    }
    const std::string whole = ReadTestFile(keptPath);
    std::filesystem::resize_file(keptPath, 64 * kMiB);

    CountReads();
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, all);
        EXPECT_THAT(cache.InheritedChunks(), UnorderedElementsAre(first.id, second.id));
        EXPECT_EQ(Read(cache, second.id, 6), "second");
        // The bound shows that the zeros end the reading at once; walking through 64 MiB of them
        // block by block would take many more reads.
        EXPECT_LE(reads, 3);  // the magic, a block of records, the chunk
        // The zeros are gone before anything is added, so opening itself cuts them off.
        EXPECT_EQ(ReadTestFile(keptPath), whole);
        ASSERT_OK(cache.AddChunk(fourth.id, fourth.data));
    }
    ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem, all);
    EXPECT_THAT(reopened.InheritedChunks(), UnorderedElementsAre(first.id, second.id, fourth.id));
    EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(ChunkCacheTest, AStopEndsTheReadingAndLeavesTheFileWhole) {
    // At 1.5 MiB a chunk, the headers lie at offsets 8, 1,572,884 and 3,145,760.
    const TestChunk chunks[] = {TestChunk(RandomBytes(3 * kMiB / 2, 1)), TestChunk(RandomBytes(3 * kMiB / 2, 2)),
                                TestChunk(RandomBytes(3 * kMiB / 2, 3))};
    const UsableChunks all = UsableOf({&chunks[0], &chunks[1], &chunks[2]});
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, all);
        for (const TestChunk& chunk : chunks) ASSERT_OK(cache.AddChunk(chunk.id, chunk.data));
    }
    const std::string whole = ReadTestFile(keptPath);

    // Each record's header lies in a block of its own; the stop comes with the first block.
    CancellationToken token;
    fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
        if (operation == "ReadAt" && path == keptPath && ++reads == 2) token.Cancel();
        return kSuccess;
    });
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, all, &token);
        // The first chunk, whose header was in hand when the stop came, is still proved and taken;
        // the other two are not looked for.
        EXPECT_THAT(cache.InheritedChunks(), ElementsAre(chunks[0].id));
        EXPECT_EQ(reads, 3);  // the magic, the first block, the first chunk's proof
        EXPECT_FAILS(cache.DropUnusedRecords(&token), FailureCode::Cancelled);
    }
    // Records not yet read are no damaged tail: cutting the file after the first would lose two
    // good chunks.
    EXPECT_EQ(ReadTestFile(keptPath), whole);

    ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem, all);
    EXPECT_THAT(reopened.InheritedChunks(), UnorderedElementsAre(chunks[0].id, chunks[1].id, chunks[2].id));
    EXPECT_EQ(Read(reopened, chunks[2].id, chunks[2].data.size()), chunks[2].data);
    EXPECT_THAT(log.Texts(), IsEmpty());
}

// However many records a damaged disk or a hostile hand leaves, only the first that proves a usable chunk is kept, and
// one warning names each chunk whose records fail.
TEST_F(ChunkCacheTest, ManyRecordsOfAChunkCostOneWarningAndNoneOfOthersAreKept) {
    const TestChunk chunk(RandomBytes(100, 1)), other(RandomBytes(100, 2));
    std::string file(kMagic);
    // These fail by size, 1 instead of 100, and give the single warning for this chunk. The next
    // thousand have the right size but the wrong bytes, and add no warning.
    for (int i = 0; i < 20'000; ++i) file += Record(chunk.id, "x");
    for (int i = 0; i < 1000; ++i) file += Record(chunk.id, RandomBytes(100, 3));
    for (uint64_t id = 1; id <= 20'000; ++id) file += Record(id, "y");
    file += Record(other.id, RandomBytes(100, 4));
    const std::string kept = Record(chunk.id, chunk.data);
    // Either copy proves the chunk. The first is kept and the second counts as unused, so
    // compaction leaves one record, 120 bytes of file in all.
    file += kept + kept;
    WriteTestFile(keptPath, file);
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, UsableOf({&chunk, &other}));
        EXPECT_THAT(cache.InheritedChunks(), ElementsAre(chunk.id));
        EXPECT_EQ(Read(cache, chunk.id, 100), chunk.data);
        EXPECT_THAT(log.Texts(),
                    UnorderedElementsAre(testing::HasSubstr("Cached chunk is 1 bytes instead of 100 bytes"),
                                         testing::HasSubstr("Cached chunk " + FormatId(other.id) + " doesn't match")));
        ASSERT_OK(cache.DropUnusedRecords(nullptr));
        EXPECT_EQ(Read(cache, chunk.id, 100), chunk.data);
    }
    EXPECT_EQ(ReadTestFile(keptPath), std::string(kMagic) + kept);
}

// What runs that break off keep stays within twice what the plan uses.
TEST_F(ChunkCacheTest, RecordsThatThePlanDoesNotUseLeaveTheFileOnceTheyAreMost) {
    const TestChunk chunks[] = {TestChunk(RandomBytes(100, 1)), TestChunk(RandomBytes(100, 2)),
                                TestChunk(RandomBytes(100, 3))};
    const TestChunk fourth("fourth");
    {
        // The list of usable chunks bears on what is taken from the file, not on what may be
        // added: these are written although it is empty.
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, {});
        for (const TestChunk& chunk : chunks) ASSERT_OK(cache.AddChunk(chunk.id, chunk.data));
    }
    const std::string whole = ReadTestFile(keptPath);
    const size_t record = 12 + 100;
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, UsableOf({&chunks[0], &chunks[2]}));
        // Two used records of 112 bytes stand against one unused, 224 to 112, so the file is left
        // alone.
        ASSERT_OK(cache.DropUnusedRecords(nullptr));
        EXPECT_EQ(ReadTestFile(keptPath), whole);
    }
    {
        // A compaction that fails leaves the file as it was, and the cache on it.
        fileSystem.FailOn("RenameFile", "", FailureCode::AccessDenied);
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, UsableOf({&chunks[2]}));
        // Now 112 used bytes stand against 224 unused, so compaction is tried. Its failure is only
        // logged and the call succeeds, because the old file still serves.
        ASSERT_OK(cache.DropUnusedRecords(nullptr));
        EXPECT_THAT(log.Texts(), ElementsAre(testing::StartsWith("Error compacting chunk cache file")));
        EXPECT_EQ(ReadTestFile(keptPath), whole);
        EXPECT_EQ(Read(cache, chunks[2].id, 100), chunks[2].data);
        fileSystem.SetHook(nullptr);
        log.Clear();
    }
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, UsableOf({&chunks[2]}));
        ASSERT_OK(cache.DropUnusedRecords(nullptr));
        // The magic is followed at once by the third record, which started at 8 + 2 * 112 = 232.
        EXPECT_EQ(ReadTestFile(keptPath), whole.substr(0, 8) + whole.substr(8 + 2 * record));
        EXPECT_EQ(Read(cache, chunks[2].id, 100), chunks[2].data);
        // Appending after a compaction must go to the renamed file, not to the one it replaced;
        // the reopened cache checks that.
        ASSERT_OK(cache.AddChunk(fourth.id, fourth.data));
    }
    ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem, UsableOf({&chunks[2], &fourth}));
    EXPECT_THAT(reopened.InheritedChunks(), UnorderedElementsAre(chunks[2].id, fourth.id));
    EXPECT_EQ(Read(reopened, chunks[2].id, 100), chunks[2].data);
    EXPECT_EQ(Read(reopened, fourth.id, 6), "fourth");
    EXPECT_THAT(ReadTree(directory.Path()), ElementsAre(testing::Key("Game.db-chunks")));
    EXPECT_THAT(log.Texts(), IsEmpty());
}

// The disk as a run killed at each write of the compaction, and at its rename, leaves it: every record that the plan
// uses is there for the next run.
TEST_F(ChunkCacheTest, ACompactionBrokenOffAnywhereLeavesEveryRecordThatThePlanUses) {
    std::vector<TestChunk> used;
    std::string file(kMagic);
    // Five unused records stand against four used ones of the same size, so a compaction is due.
    for (uint64_t id = 1; id <= 5; ++id) file += Record(id, RandomBytes(kMiB, id));
    for (uint64_t seed = 10; seed < 14; ++seed) {
        used.emplace_back(RandomBytes(kMiB, seed));
        file += Record(used.back().id, used.back().data);
    }
    WriteTestFile(keptPath, file);
    const UsableChunks usable = UsableOf({&used[0], &used[1], &used[2], &used[3]});
    const std::string draftPath = ChunkCacheDraftPathOf(keptPath);

    using Disk = std::array<std::optional<std::string>, 2>;  // the file and the draft
    const auto read = [&] {
        Disk disk;
        for (size_t i = 0; i < 2; ++i) {
            const std::string& path = i == 0 ? keptPath : draftPath;
            if (IsFile(path)) disk[i] = ReadTestFile(path);
        }
        return disk;
    };
    std::vector<Disk> states;
    fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
        const bool writes = operation == "WriteAt" || operation == "SetSize" || operation == "RenameFile";
        if (writes && (path == keptPath || path == draftPath)) states.push_back(read());
        return kSuccess;
    });
    {
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, usable);
        ASSERT_OK(cache.DropUnusedRecords(nullptr));
        // The hook captures locals that the file system outlives. If it stayed, the caches opened
        // below would also add states to the list while it is being walked.
        fileSystem.SetHook(nullptr);
        // The hook runs before its operation, so the state after the last one has to be added by
        // hand.
        states.push_back(read());
        for (const TestChunk& chunk : used) EXPECT_EQ(Read(cache, chunk.id, kMiB), chunk.data);
    }
    ASSERT_GE(states.size(), used.size() + 1);  // after each record, and after the rename

    for (size_t state = 0; state < states.size(); ++state) {
        SCOPED_TRACE(state);
        for (size_t i = 0; i < 2; ++i) {
            const std::string& path = i == 0 ? keptPath : draftPath;
            std::filesystem::remove(path);
            if (states[state][i]) WriteTestFile(path, *states[state][i]);
        }
        {
            ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, usable);
            EXPECT_EQ(cache.InheritedChunks().size(), used.size());
            ASSERT_OK(cache.DropUnusedRecords(nullptr));
        }
        // The file ends up compacted from each state: 8 + 4 * (12 + 1,048,576) = 4,194,360 bytes,
        // with no draft left over.
        EXPECT_EQ(ReadTestFile(keptPath).size(), 8 + used.size() * (12 + kMiB));
        EXPECT_FALSE(IsFile(draftPath));
        ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, usable);
        for (const TestChunk& chunk : used) EXPECT_EQ(Read(cache, chunk.id, kMiB), chunk.data);
    }
    EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(ChunkCacheTest, AFileThatCannotBeReadIsReplaced) {
    const TestChunk first("first");
    // One is shorter than the magic, the other long enough but different.
    for (const std::string contents : {"QELCH", "not a cache file at all"}) {
        WriteTestFile(keptPath, contents);
        log.Clear();
        {
            ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem, UsableOf({&first}));
            EXPECT_THAT(log.Texts(), ElementsAre(testing::StartsWith("Error reading chunk cache file")));
            EXPECT_THAT(cache.InheritedChunks(), IsEmpty());
            ASSERT_OK(cache.AddChunk(first.id, first.data));
        }
        ChunkCache reopened(options, keptPath, log.GetLogger(), fileSystem, UsableOf({&first}));
        EXPECT_EQ(Read(reopened, first.id, 5), "first");
    }

    // Nor does a file that cannot even be opened fail the cache.
    log.Clear();
    // Now opening fails both for reading the old file and for creating a new one, hence two
    // warnings. The cache still takes and returns its chunks.
    fileSystem.FailOn("OpenForWrite", "Game.db-chunks", FailureCode::AccessDenied);
    ChunkCache cache(options, keptPath, log.GetLogger(), fileSystem);
    EXPECT_THAT(log.Texts(), ElementsAre(testing::StartsWith("Error reading chunk cache file"),
                                         testing::StartsWith("Error creating chunk cache file")));
    FillWithTenBytes(cache);
}

}  // namespace
}  // namespace Tarn::Testing
