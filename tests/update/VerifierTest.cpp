/*
 * Installs a small release, makes the disk, the database or the request disagree, and checks what
 * the verifier reports. The fixture does this afresh for each test, so changes to the folder and
 * the rows don't carry over to the next. Verify clears the log before it runs, so the recorded
 * messages belong to the latest run alone.
 */
#include "update/Verifier.h"

#include "data/PathId.h"
#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

class VerifierTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_OK(install.Run(release));
        database = install.OpenDatabase();
        request = {
            .installPath = install.target.installPath, .database = database.get(), .manifest = &*release.manifest};
    }

    VerifyResult Verify() {
        log.Clear();
        return *Verifier(kNoRetries, log.GetLogger(), install.fileSystem)
                    .VerifyInstallAgainstDatabase(request, nullptr);
    }

    TestCdn cdn;
    // Uses cdn, which must be declared first. The install leaves out de/text for its tag, so dir/a
    // is the one file that the database expects.
    const TestRelease release = cdn.PublishSource(
        {.files = {{.path = "dir/a", .contents = "0123456789"}, {.path = "de/text", .contents = "x", .tags = {"de"}}}});
    TestInstall install;
    std::unique_ptr<PatchDatabase> database;
    // Borrows the database and the manifest from members declared above it, which outlive it.
    VerifyInstallRequest request;
    LogRecorder log;
};

// The case that sets both size and timestamp to 3 expects the size message alone: one difference
// ends the look at a file.
TEST_F(VerifierTest, ReportsTheFirstDifferenceOfAFile) {
    const uint64_t id = PathIdHash("dir/a");
    const FileRecord intact = database->FindFile(id)->value();
    const struct {
        std::function<void(FileRecord&)> edit;
        // The second number of a row is the offset, the last the size. With 0 to 5 taken, a chunk
        // at 4 overlaps; 8 + 3 = 11 runs past the 10 bytes of dir/a; 1 to 3 and 8 to 10 leave
        // gaps, which are allowed.
        std::vector<ChunkRecord> chunks;
        const char* finding;  // null for none
    } cases[] = {
        {[](FileRecord& row) { row.symlink = "b"; }, {}, "File dir/a is a regular file instead of a symlink to b"},
        {[](FileRecord& row) { row.size = row.timestamp = 3; }, {}, "File dir/a is 10 bytes instead of 3 bytes"},
        {[](FileRecord& row) { row.timestamp = 1; }, {}, "instead of 1970-01-01T00:00:00Z"},
        {[](FileRecord& row) { ++row.timestamp; }, {}, "File dir/a has a timestamp of"},
        {[](FileRecord& row) { ++row.maxChunkSize; }, {}, "File dir/a has inconsistent chunking parameters"},
        {[](FileRecord& row) { ++row.type; }, {}, "File dir/a has inconsistent chunking parameters"},
        {[](FileRecord& row) { row.chunkingVersion = 0; }, {}, nullptr},
        {nullptr, {{id, 0, 1, 5}, {id, 4, 2, 2}}, "for file dir/a: Overlapping chunk at offset 4"},
        {nullptr, {{id, 8, 1, 3}}, "Too many chunks in database"},
        {nullptr, {{id, 11, 1, 1}}, "Too many chunks in database"},
        {nullptr, {{id, 1, 1, 2}, {id, 8, 2, 2}}, nullptr},
    };
    for (const auto& [edit, chunks, finding] : cases) {
        SCOPED_TRACE(finding ? finding : "none");
        FileRecord row = intact;
        if (edit) edit(row);
        // Clears the rows of the case before, also when this case's list is empty and so names no
        // file.
        ASSERT_OK(database->DeleteChunks(id));
        ASSERT_OK(database->ReplaceFile(row));
        ASSERT_OK(database->ReplaceChunks(chunks));
        const VerifyResult result = Verify();
        EXPECT_EQ(result.IsClean(), !finding);
        if (!finding) continue;
        // The result holds the row as the database has it, with the edit, not the intact one.
        EXPECT_THAT(result.inconsistentFiles, ElementsAre(row));
        EXPECT_THAT(log.Texts(), ElementsAre(HasSubstr(finding)));
    }
}

// All of them are read in one walk, file after file.
TEST_F(VerifierTest, TheChunkRowsOfEachFileStandAlone) {
    std::vector<FileRecord> rows;
    for (const std::string path : {"dir/b", "dir/c", "dir/d"}) {
        WriteTree(request.installPath, {{path, "0123456789"}});
        // Size and timestamp match the disk, so that only the chunk rows can be at fault.
        rows.push_back({.pathId = PathIdHash(path),
                        .path = path,
                        .size = 10,
                        .timestamp = install.fileSystem.GetAttributes(install / path)->lastWriteTime});
        ASSERT_OK(database->ReplaceFile(rows.back()));
    }
    // Each starts at offset 0 again, and one file's fault is not the next one's.
    ASSERT_OK(database->ReplaceChunks(std::vector<ChunkRecord>{
        {rows[0].pathId, 0, 1, 10}, {rows[1].pathId, 0, 1, 6}, {rows[1].pathId, 5, 1, 5}, {rows[2].pathId, 0, 1, 10}}));
    const VerifyResult result = Verify();
    // In dir/c the first chunk takes 0 to 6 and the second starts at 5. An end of 10 carried over
    // from dir/b would make offset 0 overlap instead.
    EXPECT_THAT(result.inconsistentFiles, ElementsAre(rows[1]));
    EXPECT_THAT(log.Texts(),
                ElementsAre("Error verifying consistency of chunks for file dir/c: Overlapping chunk at offset 5"));
}

TEST_F(VerifierTest, LeavesIgnoredAndUnknownPathsAlone) {
    WriteTree(request.installPath, {{"de/text", ""}, {"Logs/x/1", ""}, {"Logs2", ""}, {"user/cfg.ini", ""}});
    ASSERT_OK(install.fileSystem.CreateDirectories(install / "unused"));

    // A plain entry covers a folder and what lies below it, but not Logs2, which merely starts
    // alike. The folder user isn't extra either, as it holds only an ignored file.
    request.ignoredPaths = {"Logs", "user/cfg*"};
    VerifyResult result = Verify();
    EXPECT_THAT(result.extraFiles, ElementsAre("Logs2", "de/text"));
    EXPECT_THAT(result.extraDirectories, ElementsAre("de", "unused"));

    // A file of another tag is known, and so not left alone.
    request.ignoredPaths = {};
    request.onlyKnownPaths = true;
    result = Verify();
    EXPECT_THAT(result.extraFiles, ElementsAre("de/text"));
    EXPECT_THAT(result.extraDirectories, ElementsAre("de"));

    // Without a manifest no path can be told to be unknown, so onlyKnownPaths, still set, holds
    // back none of the four files written above.
    request.manifest = nullptr;
    EXPECT_THAT(Verify().extraFiles, SizeIs(4));
}

TEST_F(VerifierTest, AnAbsentFolderIsEmpty) {
    request.installPath = install.directory / "nowhere";
    const VerifyResult result = Verify();
    EXPECT_THAT(result.missingFiles, SizeIs(1));
    EXPECT_THAT(result.diskEntries, IsEmpty());
    EXPECT_THAT(log.Texts(), ElementsAre("File dir/a is missing"));
}

}  // namespace
}  // namespace Tarn::Testing
