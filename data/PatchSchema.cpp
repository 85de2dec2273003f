/*
 * Creates the patch database's tables, raises older databases to the current version, and checks
 * the stamps of one that must be current already. CreateOrUpgradePatchSchema first reads the
 * application ID to decide on creation, then the user version to decide on migration, so a
 * database just created goes through the version check too. A new column needs a higher
 * kCurrentVersion, a place in kCreateFilesTable and a row in kAddedColumns.
 */
#include "data/PatchSchema.h"

#include "core/CheckedFormat.h"
#include "data/Sql.h"

namespace Tarn {
namespace {

constexpr uint32_t kApplicationId = 0x4E524154;
constexpr uint32_t kOldestVersion = 1;
constexpr uint32_t kCurrentVersion = 3;

constexpr const char* kCreateFilesTable = R"(create table files (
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
))";

// Without a rowid the table is stored in key order, so the chunks of one file lie together. SQLite
// enforces the foreign key only on connections that have foreign_keys switched on.
constexpr const char* kCreateChunksTable = R"(create table chunks (
    path_id integer not null,
    offset integer not null,
    id integer not null check (id != 0),
    size integer not null,
    foreign key (path_id) references files(path_id),
    primary key (path_id, offset)
) without rowid)";

// The columns that the files table has gained, in order.
struct AddedColumn {
    uint32_t sinceVersion;
    const char* definition;
    StaticText error;
};
// SQLite adds a "not null" column only with a default that isn't null, which the existing rows
// then take. The order matches the end of kCreateFilesTable, so new and upgraded tables have the
// same layout.
constexpr AddedColumn kAddedColumns[] = {
    {2, "permissions integer not null default 0", "Error adding file.permissions column"},
    {2, "symlink text not null default ''", "Error adding file.symlink column"},
    {3, "chunking_version integer not null default 0", "Error adding file.chunking_version column"},
    {3, "min_chunk_size integer not null default 0", "Error adding file.min_chunk_size column"},
    {3, "chunk_size integer not null default 0", "Error adding file.chunk_size column"},
    {3, "max_chunk_size integer not null default 0", "Error adding file.max_chunk_size column"},
    {3, "type integer not null default 0", "Error adding file.type column"},
};

// SQLite keeps both stamps as signed 32-bit numbers, 0 until set. The cast wraps a negative one: a
// user_version of -1 reads as 4294967295 and is refused as too new.
Maybe<uint32_t> ReadStamp(SqlConnection& connection, const char* pragma) {
    TARN_ASSIGN(SqlStatement query, connection.Prepare(pragma));
    TARN_ASSIGN(const bool found, query.Step());
    return found ? static_cast<uint32_t>(query.Integer(0)) : 0;
}

Maybe<uint32_t> ReadApplicationId(SqlConnection& connection) {
    TARN_ASSIGN(const uint32_t id, ReadStamp(connection, "pragma application_id"), "Error checking application ID");
    return id;
}

Maybe<uint32_t> ReadUserVersion(SqlConnection& connection) {
    TARN_ASSIGN(const uint32_t version, ReadStamp(connection, "pragma user_version"),
                "Error checking database version");
    return version;
}

Maybe<void> WriteUserVersion(SqlConnection& connection, uint32_t version) {
    TARN_TRY(connection.Execute(CheckedFormat("pragma user_version=%1", version)), "Error setting user version");
    return kSuccess;
}

Failure MakeUnsupportedVersionFailure(uint32_t version) {
    return MakeFailure(FailureCode::CorruptData, "Unsupported version: {version}", version);
}

// The stamps are part of the database file, so the transaction covers them too: if a table can't
// be created, the application ID is 0 again and a later call starts afresh.
Maybe<void> CreatePatchDatabaseSchema(SqlConnection& connection) {
    TARN_ASSIGN(SqlTransactions transactions, SqlTransactions::Prepare(connection));
    return transactions.Run([&]() -> Maybe<void> {
        TARN_TRY(connection.Execute(CheckedFormat("pragma application_id=%1", kApplicationId)),
                 "Error setting application ID");
        TARN_TRY(WriteUserVersion(connection, kCurrentVersion));
        TARN_TRY(connection.Execute(kCreateFilesTable), "Error creating files table");
        TARN_TRY(connection.Execute(kCreateChunksTable), "Error creating chunks table");
        return kSuccess;
    });
}

// From the version before.
Maybe<void> UpgradeTo(SqlConnection& connection, uint32_t version) {
    for (const AddedColumn& column : kAddedColumns) {
        if (column.sinceVersion != version) continue;
        TARN_TRY(connection.Execute(CheckedFormat("ALTER TABLE files ADD COLUMN %1", column.definition)), column.error);
    }
    return WriteUserVersion(connection, version);
}

Maybe<void> MigratePatchDatabase(SqlConnection& connection, uint32_t version) {
    // kAddedColumns has no row for version 1, so without this check the loop would merely stamp a
    // version 0 database as 1 and carry on.
    if (version < kOldestVersion) return MakeUnsupportedVersionFailure(version);
    TARN_ASSIGN(SqlTransactions transactions, SqlTransactions::Prepare(connection));
    for (; version < kCurrentVersion; ++version) {
        // Each step has its own transaction. From version 1, the first adds permissions and
        // symlink and stamps 2; the second adds the other five columns and stamps 3. If the second
        // fails, a whole version 2 remains, from which a later call resumes.
        TARN_TRY(transactions.Run([&] { return UpgradeTo(connection, version + 1); }));
    }
    return kSuccess;
}

}  // namespace

Maybe<void> CreateOrUpgradePatchSchema(SqlConnection& connection) {
    TARN_ASSIGN(const uint32_t id, ReadApplicationId(connection));
    if (id == 0) TARN_TRY(CreatePatchDatabaseSchema(connection), "Error initializing database");

    TARN_ASSIGN(const uint32_t version, ReadUserVersion(connection));
    if (version > kCurrentVersion) return MakeUnsupportedVersionFailure(version);
    if (version < kCurrentVersion) TARN_TRY(MigratePatchDatabase(connection, version), "Error upgrading database");
    return kSuccess;
}

Maybe<void> CheckPatchDatabaseIdentity(SqlConnection& connection) {
    TARN_ASSIGN(const uint32_t id, ReadApplicationId(connection));
    if (id != kApplicationId) return MakeFailure(FailureCode::CorruptData, "Invalid application ID: {id}", id);

    TARN_ASSIGN(const uint32_t version, ReadUserVersion(connection));
    if (version != kCurrentVersion) {
        return MakeFailure(FailureCode::CorruptData, "Invalid database version: {version}", version);
    }
    return kSuccess;
}

}  // namespace Tarn
