/*
 * Checks how a patch database file is created, upgraded, refused and recovered, by running raw SQL
 * on the file and comparing its stamps, rows and failures. The fixture's helpers bring the file
 * into a known state, Sql may then damage it, and Open runs with recovery off or on. Rows are read
 * back through Sql once the connection under test has closed, because an open writer keeps other
 * connections out. A writer also leaves its journal beside the file until it closes, so a leftover
 * journal marks a crash.
 */
#include "core/CheckedFormat.h"
#include "core/Files.h"
#include "data/PatchDiskFileSystem.h"
#include "data/PathId.h"
#include "data/Sql.h"
#include "tests/data/DatabaseFixture.h"
#include "tests/support/LogRecorder.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;
using testing::StartsWith;
using enum FailureCode;

// The ID is the one that the path gives, as in every real row, so that a salvaged path and this file are one row.
const FileRecord kFile{.pathId = PathIdHash("a/b"), .path = "a/b", .size = 3, .timestamp = 4};

// Read together, these give the application ID and then the schema version, each ended by a '|',
// so a finished database reads "1314013524|3|".
constexpr const char* kStamps = "pragma application_id; pragma user_version";
// The row's ID of 7 is not the hash of its path, which lets the upgrade test see that old rows
// keep the ID they have.
const std::string kVersion1 =
    "pragma application_id=1314013524; pragma user_version=1;"
    "create table files (path_id integer primary key, path text, size integer, timestamp integer);"
    "create table chunks (path_id integer, offset integer, id integer, size integer);"
    "insert into files values (7, 'a/b', 3, 4);";

class OpeningDatabase : public DatabaseFixture {
protected:
    auto Open(bool recover, const CancellationToken* token = nullptr) {
        return OpenPatchDatabase({}, path, recover, fs, log.GetLogger(), {1, 0, 0}, token);
    }

    // The delete must succeed for an absent file too, since the first call in a test finds none.
    // The connection closes with the function, so the file is left without a journal.
    void StartWithOneFile() {
        ASSERT_OK(fs.DeletePath(path));
        ASSERT_OK_AND_ASSIGN(const auto database, OpenReadWrite());
        ASSERT_OK(database->ReplaceFile(kFile));
    }

    // Leaves the files as they are while a connection that has written is still open.
    void Crash() {
        // The order matters. The files are copied while the journal still exists, closing then
        // removes it, and writing the copy back afterwards restores both as a killed process would
        // leave them.
        ASSERT_OK_AND_ASSIGN(auto database, OpenReadWrite());
        ASSERT_OK(database->ReplaceFile(kFile));
        const FileTree files = ReadTree(dir.Path());
        database.reset();
        WriteTree(dir.Path(), files);
    }

    // The kept rows are written as path, size and timestamp. A row that began as a/b with size 3
    // and timestamp 4 must come back as "a/b|0|0|", which shows that the path alone was carried
    // over.
    void ExpectRecoveryStartsAfresh(const std::string& keptRows = "") {
        log.Clear();
        ASSERT_OK_AND_ASSIGN(auto database, Open(true));
        // Closed before the checks below, since the open writer would lock Sql out.
        database.reset();
        EXPECT_EQ(Sql(std::string(kStamps) + "; select path, size, timestamp from files order by path"),
                  "1314013524|3|" + keptRows);
        EXPECT_FALSE(IsFile(journal));
        // Asserted, not just expected, because the next check reads the second record and needs it
        // to exist.
        ASSERT_THAT(log.Texts(), ElementsAre("Loading patch database " + path,
                                             StartsWith("Error opening existing database " + path + ": ")));
        EXPECT_EQ(log.Records()[1].level, LogLevel::Warn);
    }

    PatchDiskFileSystem fs;
    LogRecorder log;
};

TEST_F(OpeningDatabase, CreatesTheSchemaOnlyForWriting) {
    // The read-write function refuses an empty name, while OpenPatchDatabase takes it as a request
    // for a database in memory.
    EXPECT_FAILS(OpenPatchDatabaseReadWrite({}, "", false), InvalidArgument, "Empty filename");
    EXPECT_FAILS(OpenReadOnly(), Unspecified, "Error opening database: SQL error: 14 - unable to open database file");
    EXPECT_FALSE(IsFile(path));

    ASSERT_OK(OpenReadWrite());
    EXPECT_FALSE(IsFile(journal));
    EXPECT_EQ(Sql(kStamps), "1314013524|3|");
    // SQLite stores the text of a create statement as it was given, so even a changed space or
    // column order in the schema fails here. Descending names put files before chunks.
    EXPECT_EQ(Sql("select sql from sqlite_master order by name desc"), R"(CREATE TABLE files (
    path_id integer primary key check(path_id != 0),
    path text not null check(length(path) != 0),
    size integer not null,
    timestamp integer not null,
    permissions integer not null,
    symlink text not null,
    chunking_version integer not null,
    min_chunk_size integer not null,
    chunk_size integer not null,
    max_chunk_size integer not null,
    type integer not null
)|CREATE TABLE chunks (
    path_id integer not null,
    offset integer not null,
    id integer not null check (id != 0),
    size integer not null,
    foreign key (path_id) references files(path_id),
    primary key (path_id, offset)
) without rowid|)");

    ASSERT_OK_AND_ASSIGN(const auto reader, OpenReadOnly());
    // Opening for reading succeeds, and only the write is refused, with SQLite's code for a
    // read-only database.
    EXPECT_FAILS(reader->ReplaceFile(kFile), AccessDenied, "SQL error: 8 - ");
}

TEST_F(OpeningDatabase, WithoutAFileNameLivesInMemory) {
    // Recovery is requested, yet nothing is logged, as there is no existing file to load or
    // replace.
    ASSERT_OK_AND_ASSIGN(const auto database, OpenPatchDatabase({}, "", true, fs, log.GetLogger(), {}, nullptr));
    EXPECT_OK(database->ReplaceFile(kFile));
    EXPECT_THAT(log.Texts(), ElementsAre());
}

TEST_F(OpeningDatabase, UpgradesOldVersionsOnlyForWriting) {
    const std::string version2 = kVersion1 +
                                 "pragma user_version=2; alter table files add permissions integer default 0;"
                                 "alter table files add symlink text default ''";
    for (const auto& [version, sql] : {std::pair("1", kVersion1), std::pair("2", version2)}) {
        ASSERT_OK(fs.DeletePath(path));
        Sql(sql);
        // A reader cannot upgrade the file, so it has to refuse both old versions, and the refusal
        // must leave them for the writer below to upgrade.
        EXPECT_FAILS(OpenReadOnly(), CorruptData, std::string("Invalid database version: ") + version);
        ASSERT_OK(OpenReadWrite());
        EXPECT_EQ(Sql(kStamps), "1314013524|3|");
        // The first four values are the old row. Then come permissions of 0 and an empty symlink,
        // and five zeros for the columns that version 3 adds.
        EXPECT_EQ(Sql("select * from files"), "7|a/b|3|4|0||0|0|0|0|0|");
    }
}

TEST_F(OpeningDatabase, AFailedCreationLeavesNothing) {
    // A chunks table that is already there makes the creation fail partway. Both stamps must still
    // read 0 and no files table may remain, so the whole creation is one transaction.
    Sql("create table chunks (x)");
    EXPECT_FAILS(OpenReadWrite(), Unspecified,
                 "Error configuring database: Error initializing database: Error creating chunks table: SQL error: 1");
    EXPECT_EQ(Sql(std::string(kStamps) + "; select name from sqlite_master"), "0|0|chunks|");
}

TEST_F(OpeningDatabase, AFailedUpgradeStopsAtAWholeVersion) {
    // The extra column does not disturb the step from version 1 to 2, but collides with the one
    // that the step to 3 adds. Each step commits by itself, so the file stays at version 2 with
    // permissions and symlink added. Column numbers start at 0, hence "cid > 3" lists what follows
    // the original four.
    Sql(kVersion1 + "alter table files add chunk_size");
    EXPECT_FAILS(OpenReadWrite(), Unspecified, "Error upgrading database: Error adding file.chunk_size column: ");
    EXPECT_EQ(Sql("pragma user_version; select name from pragma_table_info('files') where cid > 3"),
              "2|chunk_size|permissions|symlink|");
}

TEST_F(OpeningDatabase, RejectsAndRecoversWhatIsNoSoundPatchDatabase) {
    // Each change damages a sound database in one way. SQLite holds the application ID as a signed
    // 32-bit number and the message prints it unsigned, so -2 shows as 4294967294. The chunks row
    // is "(null)" because a table without rowid has no row number to report. The index is built on
    // size and then relabelled as one on path, so its entry no longer matches row 1.
    const struct {
        const char* change;
        FailureCode code;
        const char* message;
        // A database that is still a patch database hands its paths on, with nothing else.
        const char* keptRows;
    } cases[] = {
        {"pragma user_version=4", CorruptData, "Error configuring database: Unsupported version: 4", ""},
        {"pragma application_id=-2", CorruptData, "Invalid application ID: 4294967294", ""},
        {"pragma application_id=5; pragma user_version=0", CorruptData, "Unsupported version: 0", ""},
        {"insert into chunks values (99, 0, 1, 1)", Unspecified,
         "Foreign key error: chunks row (null) violated constraint 0 on table files", "a/b|0|0|"},
        {"create index i on files(size); pragma writable_schema=on;"
         "update sqlite_master set sql='create index i on files(path)' where name='i'",
         Unspecified, "Integrity error: row 1 missing from index i", "a/b|0|0|"},
        {"drop table chunks", Unspecified,
         "Error preparing statements: Error creating delete chunks statement: ", "a/b|0|0|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        StartWithOneFile();
        Sql(c.change);
        // The refusals must leave the file as it is, because the recovery after them still has to
        // find the paths in it.
        EXPECT_FAILS(Open(false), c.code, c.message);
        EXPECT_FAILS(OpenReadOnly(), c.code);
        ExpectRecoveryStartsAfresh(c.keptRows);
    }

    // These bytes carry no SQLite header, which gives error 26 as soon as the file is locked. No
    // path can be read from them, so none is kept.
    WriteTestFile(path, std::string(5000, 'x'));
    EXPECT_FAILS(Open(false), Unspecified, "Error locking database: SQL error: 26 - ");
    ExpectRecoveryStartsAfresh();
}

// The old file failed its checks, so its paths are outside input: only those that a manifest could give carry over.
TEST_F(OpeningDatabase, RecoveryKeepsOnlyPathsInsideTheInstall) {
    StartWithOneFile();
    std::string rows;
    uint64_t pathId = 100;
    // Only the last of these may survive, together with the a/b that was there before. The rest
    // are empty, absolute, on a drive, or hold a backslash, a dot component or an empty component.
    for (const char* path : {"", ".", "..", "../x", "a/../../x", "/etc/x", "\\\\server\\x", "C:/x", "C:x", "a\\b",
                             "a//b", "a/./b", "a/", "kept/c"}) {
        // The IDs count up from 101, since the primary key needs distinct ones. They are not the
        // hashes of their paths, so kept/c enters as 114.
        rows += CheckedFormat("insert into files values (%1, '%2', 1, 1, 0, '', 0, 0, 0, 0, 0);", ++pathId, path);
    }
    // The empty path fails the integrity check, and the chunk without a file the foreign key check.
    Sql("pragma ignore_check_constraints=on;" + rows + "insert into chunks values (99, 0, 1, 1)");
    EXPECT_FAILS(Open(false), Unspecified, "Error configuring database: ");
    ExpectRecoveryStartsAfresh("a/b|0|0|kept/c|0|0|");
    // The salvaged row has the ID computed from its path, not the 114 it had. SQLite's integers
    // are signed, so a hash of 2^63 or more reads back as a negative number, hence the cast.
    EXPECT_EQ(Sql("select path_id from files where path = 'kept/c'"),
              std::to_string(static_cast<int64_t>(PathIdHash("kept/c"))) + "|");
}

TEST_F(OpeningDatabase, TheMarkOfACrashOutlivesReaders) {
    Crash();
    {
        // Passing false lifts the demand for an orderly close, so the reader gets the row. Its own
        // closing must not remove the journal, or the two refusals below would not happen.
        ASSERT_OK_AND_ASSIGN(const auto reader, OpenReadOnly(false));
        EXPECT_EQ(reader->FindFile(kFile.pathId).ValueOr(), kFile);
    }
    EXPECT_FAILS(OpenReadOnly(), CorruptData, "The database wasn't closed cleanly");
    EXPECT_FAILS(OpenReadWrite(), CorruptData, "The database wasn't closed cleanly");
    ExpectRecoveryStartsAfresh("a/b|0|0|");

    Crash();
    // Without recovery the same crashed file is accepted and keeps its row, and closing it removes
    // the journal.
    EXPECT_OK(Open(false));
    EXPECT_FALSE(IsFile(journal));
    EXPECT_EQ(Sql("select path from files"), "a/b|");
}

TEST_F(OpeningDatabase, RecoveryLeavesADatabaseThatIsInUse) {
    {
        ASSERT_OK_AND_ASSIGN(const auto writer, OpenReadWrite());
        ASSERT_OK(writer->ReplaceFile(kFile));
        EXPECT_FAILS(Open(false), FileLocked);
        // A locked file is not a damaged one. Recovery must return the failure instead of deleting
        // a database that another connection is using.
        EXPECT_FAILS(Open(true), FileLocked, "Error opening database: ");
        EXPECT_TRUE(IsFile(journal));
    }
    EXPECT_EQ(Sql("select path from files"), "a/b|");

    Crash();
    ASSERT_OK_AND_ASSIGN(const auto reader, OpenReadOnly(false));
    // A reader is enough to hold recovery off, even though the crash would otherwise call for a
    // fresh start.
    EXPECT_FAILS(Open(true), FileLocked, "Error opening database: ");
    EXPECT_TRUE(IsFile(path) && IsFile(journal));
}

// Two runs on one install: the first holds it to its end, and the second is refused before it has read anything.
TEST_F(OpeningDatabase, AWriterHoldsTheFileBeforeItWrites) {
    StartWithOneFile();
    const std::string before = ReadTestFile(path);
    {
        ASSERT_OK_AND_ASSIGN(const auto first, Open(true));
        // The first connection has written nothing yet and still holds the lock, so the second
        // gets error 5, SQLite's code for busy.
        EXPECT_FAILS(Open(true), FileLocked, "Error locking database: SQL error: 5");
        EXPECT_FAILS(OpenReadOnly(false), FileLocked);
        EXPECT_EQ(ReadTestFile(path), before);
        EXPECT_OK(first->ReplaceFile({.pathId = PathIdHash("c"), .path = "c"}));
    }
    EXPECT_EQ(Sql("select path from files order by path"), "a/b|c|");
}

TEST_F(OpeningDatabase, RecoveryReportsWhatItCannotDelete) {
    // Writing a file below the path turns the path itself into a folder that is not empty, which
    // cannot be deleted as a file would be.
    WriteTestFile(path + "/inside", "");
    EXPECT_FAILS(Open(true), Unspecified, "Error deleting database: Error code ");
    CancellationToken token;
    token.Cancel();
    EXPECT_FAILS(Open(true, &token), Cancelled, "Error deleting database: Cancelled");

    // With the folder emptied, the database path no longer stands in the way, and the journal's
    // folder is what fails.
    ASSERT_OK(fs.DeletePath(path + "/inside"));
    WriteTestFile(journal + "/inside", "");
    EXPECT_FAILS(Open(true), Unspecified, "Error deleting database journal: Error code ");
}

TEST_F(OpeningDatabase, ClosingCompactsTheFile) {
    StartWithOneFile();
    // Dropping the table leaves its pages in the file as free ones. The check that follows proves
    // there are some, without which the final 0 would mean nothing.
    Sql("create table filler as select zeroblob(100000); drop table filler");
    EXPECT_NE(Sql("pragma freelist_count"), "0|");
    ASSERT_OK(OpenReadWrite());
    EXPECT_EQ(Sql("pragma freelist_count"), "0|");
}

TEST(SqlErrors, MapByTheirFamily) {
    // SQLite keeps the primary code in the low byte of an extended one: SQLITE_BUSY_RECOVERY is
    // 261, and 261 & 0xFF is 5, SQLITE_BUSY. The failure code follows that byte, while the message
    // keeps the full number.
    const std::pair<int, FailureCode> cases[] = {{SQLITE_BUSY_RECOVERY, FileLocked},
                                                 {SQLITE_READONLY_DBMOVED, AccessDenied},
                                                 {SQLITE_IOERR_WRITE, CorruptData},
                                                 {SQLITE_FULL, NoDiskSpace},
                                                 {SQLITE_CORRUPT, Unspecified}};
    for (const auto& [result, code] : cases) {
        const Failure failure = FailureFromSqlError(result, nullptr);
        EXPECT_EQ(failure.GetCode(), code) << result;
        EXPECT_EQ(failure.Message(), "SQL error: " + std::to_string(result) + " - (null)");
        EXPECT_TRUE(failure.GetFields().Find("platformError"));
    }
}

}  // namespace
}  // namespace Tarn::Testing
