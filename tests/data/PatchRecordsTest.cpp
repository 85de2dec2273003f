/*
 * Checks the reading and writing of file and chunk records through one open PatchDatabase: ranges,
 * transactions, held writes, nested walks and threads. Each test starts with files 1 and 2 in
 * place, because a chunk row must refer to an existing file. Tests that look at commits reopen the
 * database on HookedDatabaseFiles, which can count or fail writes to the database file. Such a
 * connection has to close before the hooked files go, and only one writer can be open at a time,
 * so the order of resets and declarations matters throughout.
 */
#include <thread>
#include <vector>

#include "tests/data/DatabaseFixture.h"
#include "tests/support/HookedDatabaseFiles.h"

namespace Tarn::Testing {
namespace {

using Chunks = std::vector<ChunkRecord>;
using enum FailureCode;

// This is 2^64 - 2, which SQLite's signed 64-bit integer holds as -2. It shows that IDs above 2^63
// survive the round trip.
constexpr uint64_t kHighId = 0xFFFFFFFFFFFFFFFE;
// Sorted by offset, the order in which the walks return them. The last one starts at 5 GiB, past
// what 32 bits can hold, and has the largest 32-bit size.
const Chunks kChunks = {{1, 0, 0xA, 10}, {1, 10, 0xB, 10}, {1, uint64_t{5} << 30, kHighId, 0xFFFFFFFF}};

class PatchRecords : public DatabaseFixture {
protected:
    void SetUp() override {
        Reopen();
        for (const uint64_t id : {1, 2}) ASSERT_OK(database->ReplaceFile({.pathId = id, .path = "file"}));
    }

    void Reopen() {
        // The old connection has to go first, as its lock would make the new one fail.
        database.reset();
        ASSERT_OK_AND_ASSIGN(database, OpenReadWrite());
    }

    // The callback keeps a reference to the vector, so the vector must outlive it.
    static PatchDatabase::ChunkCallback AppendTo(Chunks& chunks) {
        return [&](const ChunkRecord& chunk) {
            chunks.push_back(chunk);
            return kSuccess;
        };
    }

    Chunks AllChunks() {
        Chunks chunks;
        EXPECT_OK(database->ForEachChunk(AppendTo(chunks)));
        return chunks;
    }

    // The range includes its first offset and excludes its end: from 10 to the offset of the third
    // chunk gives only the chunk at 10.
    Chunks ChunksOf(uint64_t pathId, uint64_t first = 0, uint64_t end = kMaxChunkOffset) {
        Chunks chunks;
        EXPECT_OK(database->ForEachChunkInRange(pathId, AppendTo(chunks), first, end));
        return chunks;
    }

    std::unique_ptr<PatchDatabase> database;
};

TEST_F(PatchRecords, AFileKeepsEveryColumn) {
    // The values probe the column limits: a size over 32 bits, a timestamp with the top bit set,
    // and full 32-bit permissions. The quote in the path would break a statement that had the text
    // pasted into it.
    const FileRecord file{kHighId, "é/it's", uint64_t{6} << 30, 0x8000000000000001, 0xFFFFFFFF, "to", 255, 1, 2, 3, 4};
    ASSERT_OK(database->ReplaceFile({.pathId = kHighId, .path = "replaced"}));
    ASSERT_OK(database->ReplaceFile(file));
    Reopen();

    EXPECT_EQ(database->FindFile(kHighId).ValueOr(), file);
    // The fallback is a real record, so a failed lookup cannot pass for a row that was not found.
    // The repeated lookup after it shows that a miss leaves the query usable.
    EXPECT_EQ(database->FindFile(3).ValueOr(file), std::nullopt);
    EXPECT_EQ(database->FindFile(kHighId).ValueOr(), file);
    database.reset();
    // The ID is the table's rowid, and rows come in its signed order, so -2 stands before files 1
    // and 2. The timestamp 0x8000000000000001 reads as -2^63 + 1.
    EXPECT_EQ(Sql("select * from files limit 1"),
              "-2|é/it's|6442450944|-9223372036854775807|4294967295|to|255|1|2|3|4|");
}

TEST_F(PatchRecords, ChunksAreFoundAndDeletedByRange) {
    const ChunkRecord other{2, 10, 0xC, 1};
    ASSERT_OK(database->ReplaceChunks(Chunks{other, {1, 10, 0xDEAD, 1}}));
    // Written in reverse, so the sorted result below cannot come from the order of insertion.
    ASSERT_OK(database->ReplaceChunks(Chunks(kChunks.rbegin(), kChunks.rend())));
    ASSERT_OK(database->ReplaceChunks({}));
    // Replacing a file that has chunks must update its row in place. Removing and inserting it
    // would break the foreign key or lose the chunks.
    ASSERT_OK(database->ReplaceFile({.pathId = 1, .path = "keeps its chunks"}));
    EXPECT_EQ(AllChunks(), (Chunks{kChunks[0], kChunks[1], kChunks[2], other}));
    EXPECT_EQ(ChunksOf(1, 10, kChunks[2].offset), Chunks{kChunks[1]});

    EXPECT_OK(database->DeleteChunks(1, 10, kChunks[2].offset));
    EXPECT_EQ(ChunksOf(1), (Chunks{kChunks[0], kChunks[2]}));
    // Chunks have to be deleted before their file. Once that is done, deleting the file twice
    // succeeds, because a row that is not there is no failure.
    EXPECT_FAILS(database->DeleteFile(1), Unspecified, "FOREIGN KEY constraint failed");
    EXPECT_OK(database->DeleteChunks(1));
    EXPECT_OK(database->DeleteFile(1));
    EXPECT_OK(database->DeleteFile(1));
    EXPECT_EQ(AllChunks(), Chunks{other});
    EXPECT_FALSE(*database->FindFile(1));
}

TEST_F(PatchRecords, ChunksLandTogetherOrNotAtAll) {
    // The third chunk has the forbidden ID 0, and the first two, valid by themselves, are undone
    // with it. Error 275 is 19 + 256, a constraint failure of the check kind.
    EXPECT_FAILS(database->ReplaceChunks(Chunks{kChunks[0], kChunks[1], {1, 20, 0, 1}}), Unspecified,
                 "Error updating chunk 0000000000000000 for file 0000000000000001: SQL error: 275 - ");
    EXPECT_FAILS(database->ReplaceChunks(Chunks{{3, 0, 0xA, 1}}), Unspecified, "FOREIGN KEY constraint failed");
    EXPECT_EQ(AllChunks(), Chunks());
}

TEST_F(PatchRecords, AFailedCommitIsRolledBack) {
    HookedDatabaseFiles files;
    database.reset();
    ASSERT_OK_AND_ASSIGN(database, OpenPatchDatabaseReadWrite({.vfsName = files.VfsName()}, path, true));
    // The database is a fixture member and would outlive the local files object that it writes
    // through. Locals are destroyed in reverse order, so this closes it first.
    const ScopeExit closeFirst([&] { database.reset(); });

    // Only the first write to the database file fails. Later ones pass, so the rollback can do its
    // work.
    files.SetHook([&, failures = 1](std::string_view operation, const std::string& written) mutable -> Maybe<void> {
        // The file itself, not its journal: the commit is under way then.
        if (operation != "Write" || written.ends_with("-journal") || failures == 0) return kSuccess;
        --failures;
        return Failure(NoDiskSpace, "Disk full");
    });
    EXPECT_FAILS(database->ReplaceChunks(kChunks), NoDiskSpace);
    files.SetHook(nullptr);
    EXPECT_EQ(AllChunks(), Chunks());
    EXPECT_OK(database->ReplaceChunks(kChunks));
    // Reads the chunks back through the ordinary file system, to show that the second attempt
    // reached the disk.
    Reopen();
    EXPECT_EQ(AllChunks(), kChunks);
}

// Writes to the file itself, not to its journal: only a commit makes them.
class CommitCounter {
public:
    explicit CommitCounter(HookedDatabaseFiles& files) : files_(files) {
        // The hook holds a pointer to this object, so the destructor must clear it before the
        // object is gone.
        files.SetHook([this](std::string_view operation, const std::string& written) -> Maybe<void> {
            if (operation != "Write" || written.ends_with("-journal")) return kSuccess;
            // Counted before the failure is decided, so refused writes count as well.
            ++writes;
            if (failing) return Failure(NoDiskSpace, "Disk full");
            return kSuccess;
        });
    }
    ~CommitCounter() { files_.SetHook(nullptr); }

    int writes = 0;
    bool failing = false;

private:
    HookedDatabaseFiles& files_;
};

TEST_F(PatchRecords, HeldWritesShareOneCommit) {
    HookedDatabaseFiles files;
    database.reset();
    ASSERT_OK_AND_ASSIGN(database, OpenPatchDatabaseReadWrite({.vfsName = files.VfsName()}, path, true));
    const ScopeExit closeFirst([&] { database.reset(); });
    // Declared last, so its hook is cleared first, then the connection closes, and the files go at
    // the end.
    CommitCounter disk(files);

    // A range without rows is only looked at, held or not.
    EXPECT_OK(database->DeleteChunks(1, 0, 10));
    EXPECT_OK(database->DeleteChunks(2));
    EXPECT_EQ(disk.writes, 0);

    database->HoldWrites();
    // Committing with nothing held is allowed.
    EXPECT_OK(database->CommitHeldWrites());
    ASSERT_OK(database->ReplaceFile({.pathId = 3, .path = "held"}));
    ASSERT_OK(database->ReplaceChunks(kChunks));
    // A write that fails undoes itself alone.
    EXPECT_FAILS(database->ReplaceChunks(Chunks{{1, 20, 0xC, 1}, {9, 0, 0xD, 1}}), Unspecified,
                 "FOREIGN KEY constraint failed");
    // Reads on the same connection see held changes at once, although the file itself has not been
    // written yet.
    ASSERT_OK(database->DeleteChunks(1, 10, 20));
    EXPECT_EQ(ChunksOf(1), (Chunks{kChunks[0], kChunks[2]}));
    EXPECT_EQ(disk.writes, 0);
    EXPECT_OK(database->CommitHeldWrites());
    EXPECT_GT(disk.writes, 0);

    // A failed commit keeps nothing of what it held, and the next writes are held anew.
    ASSERT_OK(database->DeleteChunks(1));
    disk.failing = true;
    EXPECT_FAILS(database->CommitHeldWrites(), NoDiskSpace);
    disk.failing = false;
    // The deletion is undone, and the rows are back as the last successful commit left them.
    EXPECT_EQ(ChunksOf(1), (Chunks{kChunks[0], kChunks[2]}));
    ASSERT_OK(database->DeleteChunks(1, 0, 1));
    // Reset after the deletion, so the writes counted next are those of StopHoldingWrites.
    disk.writes = 0;
    EXPECT_OK(database->StopHoldingWrites());
    EXPECT_GT(disk.writes, 0);

    // Each write commits by itself again, and writes still held when the database closes are kept.
    disk.writes = 0;
    ASSERT_OK(database->DeleteChunks(1));
    EXPECT_GT(disk.writes, 0);
    database->HoldWrites();
    ASSERT_OK(database->ReplaceChunks(Chunks{kChunks[1]}));
    database.reset();
    ASSERT_OK_AND_ASSIGN(database, OpenPatchDatabaseReadWrite({.vfsName = files.VfsName()}, path, true));
    EXPECT_EQ(AllChunks(), Chunks{kChunks[1]});
    EXPECT_TRUE(*database->FindFile(3));
}

TEST_F(PatchRecords, WalksStopAtAFailureAndMayNest) {
    ASSERT_OK(database->ReplaceChunks(kChunks));
    int calls = 0;
    const auto failSecond = [&](const ChunkRecord&) -> Maybe<void> {
        if (++calls == 2) return MakeCancelledFailure();
        return kSuccess;
    };
    EXPECT_FAILS(database->ForEachChunkInRange(1, failSecond), Cancelled);
    // Three chunks were there to visit, so a count of 2 proves that the failure ended the walk.
    EXPECT_EQ(calls, 2);

    Chunks visited;
    // Three walks are active at once, and the two inner ones run the same range query, so neither
    // may disturb the other's position. File 2 has no chunks and adds nothing.
    EXPECT_OK(database->ForEachFile([&](const FileRecord& file) {
        return database->ForEachChunkInRange(file.pathId, [&](const ChunkRecord& chunk) {
            EXPECT_EQ(ChunksOf(1), kChunks);
            return AppendTo(visited)(chunk);
        });
    }));
    EXPECT_EQ(visited, kChunks);
}

TEST_F(PatchRecords, ARowOfAnotherWidthIsCorrupt) {
    ASSERT_OK(database->ReplaceChunks(kChunks));
    database.reset();
    // Generated columns are read but not written, so the statements still prepare.
    Sql("alter table files add extra as (1); alter table chunks add extra as (1)");
    Reopen();
    EXPECT_FAILS(database->FindFile(1), CorruptData, "Unexpected number of columns in files table");
    // The callback is empty and could not be called, so the width has to be checked before a row
    // is handed over.
    EXPECT_FAILS(database->ForEachChunk({}), CorruptData, "Unexpected number of columns in chunks table");
}

TEST_F(PatchRecords, ThreadsTakeTurns) {
    // The threads join when this vector is destroyed at the end of the test, before the fixture
    // closes the database they share.
    std::vector<std::jthread> threads;
    for (const uint64_t pathId : {1, 2}) {
        threads.emplace_back([this, pathId] {
            for (uint64_t offset = 0; offset < 50; ++offset) {
                EXPECT_OK(database->ReplaceChunks(Chunks{{pathId, offset, 1, 1}}));
                // Each thread writes only to its own file, so the count is exact however the two
                // interleave: after offset 0 there is one chunk.
                EXPECT_EQ(ChunksOf(pathId).size(), offset + 1);
                EXPECT_EQ(database->FindFile(pathId).ValueOr().value().pathId, pathId);
            }
        });
    }
}

}  // namespace
}  // namespace Tarn::Testing
