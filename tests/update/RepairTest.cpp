// What a run does about an install that is not as its database says.
#include "data/PathId.h"
#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

using testing::IsEmpty;
using testing::SizeIs;
using Damage = TestInstall::Damage;

// Every test starts from a completed install of the same release, then damages the files or the
// database and runs again. The members depend on their order: the release is published from the
// files and through the CDN, so both come before it.
class RepairTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_OK(install.Run(release)); }

    // The path must belong to a file with contents, since a file without chunks has no first ID.
    // An unknown path gives 0.
    uint64_t FirstChunkOf(std::string_view path) const {
        for (const FileHeader* file : release.manifest->GetFiles()) {
            if (release.manifest->GetFilePath(*file) == path) return file->chunk_ids()->Get(0);
        }
        return 0;
    }

    // 6000 + 6000 + 1 + 0 bytes, the 12001 that the adoption test expects in the progress. The
    // contents of "a" and "dir/b" come from different seeds, so the two share no data to borrow.
    FileTree files = {{"a", RandomBytes(6000, 1)}, {"dir/b", RandomBytes(6000, 2)}, {"dir/c", "c"}, {"empty", ""}};
    TestCdn cdn;
    const TestRelease release = cdn.Publish(files);
    TestInstall install;
};

TEST_F(RepairTest, AnIntactInstallIsAdoptedWithoutItsDatabase) {
    ASSERT_OK(install.fileSystem.DeletePath(install.target.databasePath));
    ASSERT_OK(install.Run(release));
    // Nothing is fetched and no file is written: hashing what is there is enough to fill a new
    // database.
    EXPECT_THAT(install.Requests(), IsEmpty());
    EXPECT_THAT(install.log.Events("executor.execute_file_plan"), IsEmpty());
    EXPECT_TRUE(install.Holds(files));
    EXPECT_EQ(install.RecordedChunks(), ChunkIdsOf(release));

    const PatchProgressRecord& last = install.progress.back();
    EXPECT_EQ(last.stage, ProgressStage::Rebuild);
    EXPECT_EQ(last.rebuild.bytes.done, 12001u);
    EXPECT_EQ(last.progress, 100);
}

// A full disk strikes at each write of the database in turn while the whole install is adopted.
TEST_F(RepairTest, NoStopLeavesAFileRowWithoutItsChunks) {
    // Each step fails one write of the database, counted from 0. If a run needs five writes, steps
    // 0 to 4 each hit one of them, and step 5 sees only five writes, fails none and ends the loop.
    for (int step = 0;; ++step) {
        SCOPED_TRACE(step);
        ASSERT_OK(install.fileSystem.DeletePath(install.target.databasePath));
        int writes = 0;
        install.databaseFiles.SetHook([&](std::string_view operation, const std::string&) -> Maybe<void> {
            // The count goes up only for writes, since the comparison on the left is made first.
            // After the failure it has passed the step, so later writes go through.
            if (operation == "Write" && writes++ == step) return Failure(FailureCode::NoDiskSpace, "Injected failure");
            return kSuccess;
        });
        // The result is ignored because either outcome is allowed. What counts is the state that
        // the database is left in.
        static_cast<void>(install.Run(release));
        // Removed before the database is opened again, so that the check itself can't run into the
        // injected failure.
        install.databaseFiles.SetHook(nullptr);
        if (writes <= step) break;

        const std::unique_ptr<PatchDatabase> database = install.OpenDatabase();
        ASSERT_OK(database->ForEachFile([&](const FileRecord& row) -> Maybe<void> {
            uint64_t chunked = 0;
            EXPECT_OK(database->ForEachChunkInRange(row.pathId, [&](const ChunkRecord& chunk) -> Maybe<void> {
                chunked += chunk.size;
                return kSuccess;
            }));
            // The chunks recorded for a file must add up to its size. A row without them would
            // claim a file whose contents the database can't account for. For the empty file, 0
            // equals 0.
            EXPECT_EQ(chunked, row.size) << row.path;
            return kSuccess;
        }));
    }
    EXPECT_TRUE(install.Holds(files));
    EXPECT_THAT(install.Requests(), IsEmpty());
}

TEST_F(RepairTest, DamagedAndMissingFilesAreMendedAndForeignOnesDeleted) {
    install.DamageFile("a", 0, Damage::Noticeable);
    ASSERT_OK(install.fileSystem.DeletePath(install / "dir/c"));
    // A directory now stands where the file belongs, so it has to be cleared away before the file
    // can be written.
    WriteTestFile(install / "dir/c/in the way", "foreign");
    WriteTestFile(install / "mods/deep/foreign", "foreign");

    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));
    EXPECT_EQ(install.FetchedChunks(release), (ChunkIds{FirstChunkOf("a"), FirstChunkOf("dir/c")}));
    // Only "a" has to be read again. The missing file has nothing to chunk, and the others still
    // look as recorded.
    EXPECT_THAT(install.log.Events("rechunker.file_chunking_completed"), SizeIs(1));
    const auto repairs = install.log.Events("updater.partial_repair");
    ASSERT_THAT(repairs, SizeIs(1));
    // Missing is dir/c and inconsistent is "a". The extra files are the two foreign ones, and the
    // extra directories are dir/c, mods and mods/deep.
    EXPECT_EQ(repairs[0].text,
              "Install failed to verify due to 1 missing files, 1 inconsistent files, 2 extra files and 3 extra "
              "directories");
    EXPECT_EQ(repairs[0].Get<int64_t>("failureCode_int"), 10);
}

TEST_F(RepairTest, PreservedAndUnknownPathsSurvive) {
    const FileTree own = {{"Logs/today", "log"}, {"saves/slot1", "save"}, {"dir/notes", "notes"}};
    WriteTree(install.target.installPath, own);
    // From here on the user's own files are expected in the install along with those of the
    // release.
    files.insert(own.begin(), own.end());
    install.target.repairFirst = true;

    install.target.onlyKnownPaths = true;
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));

    install.target.onlyKnownPaths = false;
    // The first pattern names a directory and keeps what lies in it, the second matches files by a
    // glob.
    install.target.preservedPaths = {"Logs", "saves/slot*"};
    ASSERT_OK(install.fileSystem.DeletePath(install / "saves/slot1"));
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(*install.fileSystem.PathExists(install / "Logs/today"));
    // The directory is empty now and not preserved by name, but it stays because a preserved path
    // could lie in it.
    EXPECT_TRUE(*install.fileSystem.PathExists(install / "saves"));
    // Neither in the release nor preserved, so it goes once unknown paths are no longer spared.
    EXPECT_FALSE(*install.fileSystem.PathExists(install / "dir/notes"));
}

TEST_F(RepairTest, SilentDamageIsFoundOnlyByARepairThatWasAskedFor) {
    install.DamageFile("dir/b", 0, Damage::Silent);
    // The run succeeds without noticing, since an ordinary run doesn't read the contents of files
    // that look unchanged.
    ASSERT_OK(install.Run(release));
    EXPECT_FALSE(install.Holds(files));

    // A repair alone finds the damage but fetches nothing for it. The ordinary run that follows
    // knows from the database which chunk is missing.
    install.target.repairFirst = install.target.repairOnly = true;
    ASSERT_OK(install.Run(release));
    EXPECT_THAT(install.Requests(), IsEmpty());

    install.target.repairFirst = install.target.repairOnly = false;
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));
    EXPECT_EQ(install.FetchedChunks(release), ChunkIds{FirstChunkOf("dir/b")});
}

TEST_F(RepairTest, ReusingADamagedChunkFailsTheRunAndTheNextOneSucceeds) {
    const std::string a = files["a"];
    // The message expected, and the next release, which takes the data of "a" by a different route
    // each time.
    const std::pair<const char*, FileTree> cases[] = {
        {"Error hashing chunk data", {{"a", RandomBytes(500, 3) + a}}},  // within the file
        {"Error hashing chunk data", {{"a", a}, {"copy", a}}},           // from another file
        {"for caching", {{"moved", a}}},                                 // through the cache
    };
    for (const auto& [message, next] : cases) {
        SCOPED_TRACE(next.rbegin()->first);
        // Puts the original release back, so that each case damages an intact copy of "a".
        ASSERT_OK(install.Run(release));
        install.DamageFile("a", 4000, Damage::Silent);
        const TestRelease update = cdn.Publish(next);

        // The damage is silent, so it comes to light only when the chunk is read for reuse and its
        // hash doesn't match. The run fails rather than write bad data, but also makes a full
        // repair, which lets the next run fetch what is broken.
        EXPECT_FAILS(install.Run(update), FailureCode::CorruptData, message);
        EXPECT_THAT(install.log.Events("updater.full_repair"), SizeIs(1));
        ASSERT_OK(install.Run(update));
        EXPECT_TRUE(install.Holds(next));
    }
}

TEST_F(RepairTest, AFileThatCannotBeChunkedIsReplaced) {
    install.target.repairFirst = true;
    // Reading this one file fails during the repair. That must not end the run: the file counts as
    // lost and its single chunk is fetched.
    install.fileSystem.FailOn("ReadAt", "dir/c", FailureCode::CorruptData);
    ASSERT_OK(install.Run(release));
    EXPECT_THAT(install.log.Texts(), testing::Contains("Repair: Error rechunking file dir/c: Injected failure"));
    EXPECT_EQ(install.FetchedChunks(release), ChunkIds{FirstChunkOf("dir/c")});
    EXPECT_TRUE(install.Holds(files));
}

TEST_F(RepairTest, NewChunkingParametersRechunkTheInstallInsteadOfFetchingIt) {
    // Other sizes move the cuts, so chunk IDs change although no file does. The bytes are all
    // present, so cutting them again gives the new chunks without a download.
    cdn.options.chunking = {3, 128, 512, 2048};
    const TestRelease recut = cdn.Publish(files);
    ASSERT_OK(install.Run(recut));
    EXPECT_THAT(install.FetchedChunks(recut), IsEmpty());
    EXPECT_EQ(install.RecordedChunks(), ChunkIdsOf(recut));
}

TEST_F(RepairTest, ARepairOfFilesThatAreChunkedAtOnceCanBeCancelled) {
    CancellationToken token;
    install.token = &token;
    install.target.repairFirst = install.target.repairOnly = true;
    // Cancels from within the first progress report, while the repair is under way. The message
    // shows that the cancellation passes up through the rebuild of the database.
    install.target.progress = [&](const PatchProgressRecord&) { token.Cancel(); };
    EXPECT_FAILS(install.Run(release), FailureCode::Cancelled,
                 "Error performing repair: Error rebuilding patch database: Cancelled");
}

TEST_F(RepairTest, AnInstallThatCannotBeExaminedKeepsItsDatabase) {
    // If the install can't be listed, nothing is known about its files. Taking that for an empty
    // install would throw away a good database, so the run fails and leaves it as it was.
    install.fileSystem.FailOn("ListDirectory", install.target.installPath, FailureCode::AccessDenied);
    EXPECT_FAILS(install.Run(release), FailureCode::AccessDenied, "Error listing contents of install path");
    EXPECT_EQ(install.RecordedChunks(), ChunkIdsOf(release));
}

TEST_F(RepairTest, ARowThatPointsOutsideTheInstallIsOnlyForgotten) {
    WriteTestFile(install.directory / "victim", "mine");
    // The release doesn't have this path, so it looks like a file to delete. The row has to go,
    // but the file lies above the install directory and must not be touched.
    ASSERT_OK(install.OpenDatabase()->ReplaceFile({.pathId = PathIdHash("../victim"), .path = "../victim", .size = 4}));
    ASSERT_OK(install.Run(release));
    EXPECT_EQ(ReadTestFile(install.directory / "victim"), "mine");
    EXPECT_FALSE(*install.OpenDatabase()->FindFile(PathIdHash("../victim")));
}

// A killed run leaves its journal, and the new database knows only the old one's paths.
TEST_F(RepairTest, AfterAKilledRunOnlyThePathsOfTheOldDatabaseCount) {
    install.target.onlyKnownPaths = true;
    const FileTree own = {{"notes.txt", "mine"}};
    WriteTree(install.target.installPath, own);
    WriteTestFile(install.directory / "victim", "mine");
    ASSERT_OK(install.OpenDatabase()->ReplaceFile({.pathId = PathIdHash("../victim"), .path = "../victim"}));
    // An ordinary run would miss this damage. Here the database is rebuilt from the files
    // themselves, so it is found, and the chunk is the only one fetched.
    install.DamageFile("dir/b", 0, Damage::Silent);
    // A journal next to the database is the sign of a run that was cut off, whatever the journal
    // holds.
    WriteTestFile(install.target.databasePath + "-journal", std::string(512, '\0'));

    FileTree next = files;
    // The old database knows "a", so it may be deleted when the release drops it. It never knew
    // notes.txt, which therefore survives.
    next.erase("a");
    const TestRelease dropping = cdn.Publish(next);
    ASSERT_OK(install.Run(dropping));
    EXPECT_THAT(install.log.Texts(), testing::Contains(testing::HasSubstr("The database wasn't closed cleanly")));
    next.insert(own.begin(), own.end());
    EXPECT_TRUE(install.Holds(next));
    EXPECT_EQ(install.FetchedChunks(dropping), ChunkIds{FirstChunkOf("dir/b")});
    EXPECT_EQ(ReadTestFile(install.directory / "victim"), "mine");
    // The path outside the install isn't carried over into the new database either.
    EXPECT_FALSE(*install.OpenDatabase()->FindFile(PathIdHash("../victim")));
    EXPECT_EQ(install.RecordedChunks(), ChunkIdsOf(dropping));
}

}  // namespace
}  // namespace Tarn::Testing
