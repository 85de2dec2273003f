#include "data/OpenPatchDatabase.h"

#include "core/CheckedFormat.h"
#include "core/Ownership.h"
#include "data/PatchSchema.h"
#include "data/Path.h"
#include "data/PathId.h"
#include "data/ScopedFile.h"
#include "data/Sql.h"

namespace Tarn {
namespace {

using Row = std::vector<std::string>;

Maybe<std::unique_ptr<SqlConnection>> Connect(const PatchDatabaseOptions& options, const std::string& filename,
                                              bool checkUncleanClose, int flags) {
    if (filename.empty()) return Failure(FailureCode::InvalidArgument, "Empty filename");
    if (checkUncleanClose && filename != kInMemoryDatabase && JournalExists(options.vfsName, filename)) {
        return Failure(FailureCode::CorruptData, "The database wasn't closed cleanly");
    }
    TARN_ASSIGN(auto connection, SqlConnection::Open(filename, flags, options.vfsName), "Error opening database");
    return connection;
}

Maybe<void> CheckIntegrity(SqlConnection& connection) {
    TARN_ASSIGN(const Row verdict, connection.QueryFirstRow("pragma integrity_check"),
                "Error starting integrity check");
    if (verdict.empty()) return Failure("Unexpected integrity check result");
    if (verdict[0] != "ok") return MakeFailure("Integrity error: {error}", verdict[0]);
    return kSuccess;
}

Maybe<void> CheckForeignKeys(SqlConnection& connection) {
    TARN_ASSIGN(const Row violation, connection.QueryFirstRow("pragma foreign_key_check"),
                "Error starting foreign key check");
    if (violation.size() < 4) return kSuccess;
    return MakeFailure(
        "Foreign key error: {sourceTable} row {row} violated constraint {constraint} on table {destTable}",
        violation[0], violation[1], violation[3], violation[2]);
}

Maybe<void> EnableDefensiveMode(SqlConnection& connection) {
    const int result = sqlite3_db_config(connection.Get(), SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr));
    if (result != SQLITE_OK) return FailureFromSqlError(result, sqlite3_errstr(result));
    return kSuccess;
}

// The checks and settings of every connection.
Maybe<void> CheckPatchDatabase(SqlConnection& connection) {
    TARN_TRY(CheckIntegrity(connection));
    TARN_TRY(CheckForeignKeys(connection));
    TARN_TRY(EnableDefensiveMode(connection), "Error setting defensive mode");
    TARN_TRY(connection.Execute("pragma locking_mode=exclusive"), "Error setting exclusive locking mode");
    TARN_TRY(connection.Execute("pragma temp_store=memory"), "Error setting temporary store");
    TARN_TRY(connection.Execute("pragma cell_size_check=true"), "Error enabling cell size checks");
    return kSuccess;
}

// Holds the file from the start, so that of two runs on one install the first goes to its end and the second fails at
// once with FileLocked. In exclusive locking mode a connection keeps every lock that it takes, but it takes the
// exclusive one only at its first write: two runs that had both read the file would each refuse the other's write.
// The transaction starts in the normal mode, so that a connection that loses a race for it keeps nothing. Two that
// both lose, each having taken a shared lock that the other's exclusive one waits for, try again within the short wait,
// which is far shorter than any run that holds the file.
Maybe<void> HoldExclusively(SqlConnection& connection) {
    constexpr int kRaceWaitMilliseconds = 10;
    sqlite3_busy_timeout(connection.Get(), kRaceWaitMilliseconds);
    const ScopeExit noMoreWaiting([&] { sqlite3_busy_timeout(connection.Get(), 0); });
    TARN_TRY(connection.Execute("begin exclusive"));
    TARN_TRY(connection.Execute("pragma locking_mode=exclusive"));
    return connection.Execute("commit");
}

// Those of a connection that writes.
Maybe<void> ConfigurePatchDatabase(const PatchDatabaseOptions& options, SqlConnection& connection) {
    TARN_TRY(HoldExclusively(connection), "Error locking database");
    TARN_TRY(CheckPatchDatabase(connection));
    TARN_TRY(connection.Execute("pragma synchronous=off"), "Error resetting synchronous mode");
    TARN_TRY(connection.Execute("pragma journal_mode=delete"), "Error setting journal mode");
    TARN_TRY(connection.Execute("pragma foreign_keys=true"), "Error enabling foreign key constraints");
    // A negative size counts KiB, not pages.
    TARN_TRY(connection.Execute(CheckedFormat("pragma cache_size=-%1", options.cacheSize / 1024)),
             "Error setting cache size");
    return CreateOrUpgradePatchSchema(connection);
}

Maybe<std::unique_ptr<PatchDatabase>> FinishOpening(std::unique_ptr<SqlConnection> connection) {
    TARN_TRY(CheckPatchDatabaseIdentity(*connection));
    TARN_ASSIGN(auto database, PatchDatabase::FromConnection(std::move(connection)), "Error preparing statements");
    return database;
}

// A connection that is alive leaves the same journal as one that crashed; only its lock tells them apart.
Maybe<void> CheckNotInUse(const PatchDatabaseOptions& options, const std::string& filename) {
    const auto connection = SqlConnection::Open(filename, SQLITE_OPEN_READWRITE, options.vfsName);
    if (connection && (*connection)->IsHeldByAnother()) {
        return FailureFromSqlError(SQLITE_BUSY, sqlite3_errstr(SQLITE_BUSY));
    }
    return kSuccess;
}

// Adds the paths of the files, as far as a database that may be damaged still gives them.
Maybe<void> SalvagePaths(const PatchDatabaseOptions& options, const std::string& filename,
                         std::vector<std::string>& paths) {
    TARN_ASSIGN(const auto connection, SqlConnection::Open(filename, SQLITE_OPEN_READWRITE, options.vfsName));
    // In this mode the journal stays even when it is rolled back.
    TARN_TRY(connection->Execute("pragma locking_mode=exclusive"));
    // The guards of every connection, and more so of one to a file that has failed its checks.
    TARN_TRY(EnableDefensiveMode(*connection));
    TARN_TRY(connection->Execute("pragma cell_size_check=true"));
    TARN_TRY(CheckPatchDatabaseIdentity(*connection));
    TARN_ASSIGN(SqlStatement query, connection->Prepare("SELECT path FROM files NOT INDEXED"));
    while (query.Step().ValueOr(false)) {
        // The file has failed its checks, so a path is kept only where a manifest's could stand: one that names
        // nothing outside the install, and that the new table's checks accept.
        std::string path = query.Text(0);
        if (IsSafeRelativePath(path)) paths.push_back(std::move(path));
    }
    return kSuccess;
}

}  // namespace

Maybe<void> PreparePatchDatabaseNames(PatchFileSystem& fileSystem, const std::string& filename) {
    if (filename.empty() || filename == kInMemoryDatabase) return kSuccess;
    const std::string journal = GetJournalPath(filename);
    for (const std::string& path : {filename, journal, filename + "-wal", filename + "-shm"}) {
        const Maybe<FileAttributes> attributes = fileSystem.GetAttributes(path);
        if (!attributes) continue;
        if (attributes->IsSymlink()) {
            TARN_TRY(fileSystem.DeletePath(path), "Error deleting the link at {path}", path);
            continue;
        }
        if (attributes->isDirectory) continue;
        // What is no regular file is someone's doing, and stays as it is, which no repair changes.
        if (attributes->isSpecial) {
            return MakeFailure(FailureCode::FileLocked, "Error opening {path}: it is no regular file", path);
        }
        TARN_TRY(ScopedFile::OpenForRead(fileSystem, path));
        TARN_TRY(fileSystem.DeleteSharedName(path), "Error deleting the hard link at {path}", path);
        // A journal is the mark of an unclean close, and an empty file of the program's own keeps the mark.
        if (path == journal && !fileSystem.PathExists(path).ValueOr(true)) {
            TARN_TRY(fileSystem.WriteWholeFile(path, ""), "Error replacing the hard link at {path}", path);
        }
    }
    return kSuccess;
}

Maybe<std::unique_ptr<PatchDatabase>> OpenPatchDatabaseReadWrite(const PatchDatabaseOptions& options,
                                                                 const std::string& filename, bool checkUncleanClose) {
    TARN_ASSIGN(auto connection, Connect(options, filename, checkUncleanClose,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW));
    TARN_TRY(ConfigurePatchDatabase(options, *connection), "Error configuring database");
    return FinishOpening(std::move(connection));
}

Maybe<std::unique_ptr<PatchDatabase>> OpenPatchDatabaseReadOnly(const PatchDatabaseOptions& options,
                                                                const std::string& filename, bool checkUncleanClose) {
    TARN_ASSIGN(auto connection, Connect(options, filename, checkUncleanClose, SQLITE_OPEN_READONLY));
    TARN_TRY(CheckPatchDatabase(*connection), "Error configuring database");
    return FinishOpening(std::move(connection));
}

Maybe<std::unique_ptr<PatchDatabase>> OpenPatchDatabase(const PatchDatabaseOptions& options,
                                                        const std::string& filename, bool recover,
                                                        PatchFileSystem& fileSystem, const PatchLogger& logger,
                                                        const RetryPolicy& retryPolicy,
                                                        const CancellationToken* token) {
    if (filename.empty()) return OpenPatchDatabaseReadWrite(options, kInMemoryDatabase, /*checkUncleanClose=*/true);

    LogWithFields(logger, "Loading patch database {filename}", filename);
    TARN_TRY(PreparePatchDatabaseNames(fileSystem, filename), "Error opening database");
    auto existing = OpenPatchDatabaseReadWrite(options, filename, /*checkUncleanClose=*/recover);
    // A file that another program holds, that this one may not touch or that no name reaches is no damage to repair:
    // it stays as it is.
    const FailureCode code = existing.Ok() ? FailureCode::Unspecified : existing.GetFailure().GetCode();
    if (existing.Ok() || !recover || code == FailureCode::FileLocked || code == FailureCode::AccessDenied ||
        code == FailureCode::InvalidArgument) {
        return existing;
    }

    TARN_TRY(CheckNotInUse(options, filename), "Error opening database");
    LogFailureWarning(logger,
                      AddFailureContext(existing.GetFailure(), "Error opening existing database {path}", filename));

    std::vector<std::string> paths;
    std::ignore = SalvagePaths(options, filename, paths);

    // The journal goes last, so a crash in between never leaves the old file looking clean.
    const auto remove = [&](const std::string& path) {
        return RetryWithBackoff(retryPolicy, token, [&] { return fileSystem.DeletePath(path); });
    };
    TARN_TRY(remove(filename), "Error deleting database");
    TARN_TRY(remove(GetJournalPath(filename)), "Error deleting database journal");
    TARN_ASSIGN(auto database, OpenPatchDatabaseReadWrite(options, filename, /*checkUncleanClose=*/false),
                "Error opening database for writing");
    for (const std::string& path : paths) {
        TARN_TRY(database->ReplaceFile({.pathId = PathIdHash(path), .path = path}),
                 "Error opening database for writing");
    }
    return database;
}

}  // namespace Tarn
