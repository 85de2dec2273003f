/*
 * Runs SQLite's C interface behind owning objects and turns its result codes into failures. A
 * connection is opened under the name and VFS that NativeSqlFileName gives, and then prepares
 * statements, which are bound, stepped and reset for each run. The lock probe and the journal
 * functions go below SQL, straight to the VFS. The transaction statements are prepared together,
 * and a failure in one fails the whole set.
 */
#include "data/Sql.h"

#include "core/SystemError.h"

namespace Tarn {
namespace {

constexpr const char* kNullText = "(null)";

// An extended result has its family in the low byte.
int PrimaryResult(int result) { return result & 0xFF; }

FailureCode FailureCodeOf(int result) {
    // The family decides, so SQLITE_IOERR_READ, 266 or 0x10A, gives 0x0A, which is SQLITE_IOERR.
    switch (PrimaryResult(result)) {
        case SQLITE_BUSY:
            return FailureCode::FileLocked;
        case SQLITE_READONLY:
            return FailureCode::AccessDenied;
        case SQLITE_IOERR:
            return FailureCode::CorruptData;
        case SQLITE_FULL:
            return FailureCode::NoDiskSpace;
        default:
            return FailureCode::Unspecified;
    }
}

}  // namespace

Failure FailureFromSqlError(int result, const char* message) {
    // Read first, before building the failure can change the thread's last error.
    const uint32_t platformError = LastErrorCode();
    return MakeFailure(FailureCodeOf(result), "SQL error: {error} - {errorMessage}{platformError!}", result,
                       message ? message : kNullText, platformError);
}

Failure FailureFromDatabaseError(sqlite3* connection) {
    return FailureFromSqlError(sqlite3_extended_errcode(connection), sqlite3_errmsg(connection));
}

Maybe<bool> SqlStatement::Step() {
    const int result = sqlite3_step(statement_.get());
    if (result == SQLITE_ROW || result == SQLITE_DONE) return result == SQLITE_ROW;
    return FailureFromDatabaseError(sqlite3_db_handle(statement_.get()));
}

void SqlStatement::Reset() {
    // The result only repeats the error of the last step, which Step has reported. A reset alone
    // keeps the bindings, and with them pointers to texts that may be gone by the next run.
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

std::string SqlStatement::Text(int column, const char* ifNull) const {
    const unsigned char* text = sqlite3_column_text(statement_.get(), column);
    return text ? reinterpret_cast<const char*>(text) : ifNull;
}

void SqlStatement::BindOne(int index, uint64_t value) {
    // The largest uint64_t is stored as -1, and Integer casts it back. SQL itself sees the
    // negative number, so values from 2^63 up sort below zero.
    sqlite3_bind_int64(statement_.get(), index, static_cast<sqlite3_int64>(value));
}

void SqlStatement::BindOne(int index, const std::string& value) {
    sqlite3_bind_text(statement_.get(), index, value.c_str(), -1, SQLITE_STATIC);
}

Maybe<std::unique_ptr<SqlConnection>> SqlConnection::Open(const std::string& filename, int flags, const char* vfsName) {
    auto connection = std::make_unique<SqlConnection>();
    sqlite3* handle = nullptr;
    TARN_ASSIGN(const SqlFileName native, NativeSqlFileName(filename, vfsName));
    connection->reach_ = native.reach;
    const int result = sqlite3_open_v2(native.name.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, native.vfsName);
    // SQLite usually gives a handle even when the open fails, and it must be closed, so it gets
    // its owner before the result is checked.
    connection->connection_.reset(handle);
    if (result != SQLITE_OK) return FailureFromSqlError(result, sqlite3_errstr(result));

    sqlite3_extended_result_codes(handle, 1);
    connection->vfs_ = sqlite3_vfs_find(native.vfsName);
    return connection;
}

Maybe<SqlStatement> SqlConnection::Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    // Only the first statement of the text is compiled, as the rest is not asked for; Execute runs
    // them all.
    if (sqlite3_prepare_v3(Get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        return FailureFromDatabaseError(Get());
    }
    return SqlStatement(statement);
}

Maybe<void> SqlConnection::Execute(const std::string& sql) {
    if (sqlite3_exec(Get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return FailureFromDatabaseError(Get());
    }
    return kSuccess;
}

Maybe<std::vector<std::string>> SqlConnection::QueryFirstRow(const char* sql) {
    TARN_ASSIGN(SqlStatement query, Prepare(sql));
    TARN_TRY(query.Step());
    // Without a row the column count is 0, so the result is empty.
    std::vector<std::string> row(query.ColumnCount());
    for (int column = 0; column < query.ColumnCount(); ++column) row[column] = query.Text(column, kNullText);
    return row;
}

bool SqlConnection::IsHeldByAnother() {
    // A statement would read the file, and give up on a damaged one before it asks for the lock.
    sqlite3_file* file = nullptr;
    sqlite3_file_control(Get(), "main", SQLITE_FCNTL_FILE_POINTER, static_cast<void*>(&file));
    // No methods means that no file is open beneath the connection, so there is nothing to hold.
    if (!file || !file->pMethods) return false;

    // Drops whatever levels the loop reached, on every return. The connection must hold no lock of
    // its own here, as this would release it without SQLite's pager knowing.
    const ScopeExit unlock([&] { file->pMethods->xUnlock(file, SQLITE_LOCK_NONE); });
    // SQLite's locks are climbed in this order. Another connection that only reads lets SHARED and
    // RESERVED pass and stops EXCLUSIVE alone, so all three are tried.
    for (const int level : {SQLITE_LOCK_SHARED, SQLITE_LOCK_RESERVED, SQLITE_LOCK_EXCLUSIVE}) {
        const int result = file->pMethods->xLock(file, level);
        // An error other than busy proves no holder, and counts as none.
        if (result != SQLITE_OK) return PrimaryResult(result) == SQLITE_BUSY;
    }
    return false;
}

bool SqlConnection::HasJournal() const {
    const std::string filename = sqlite3_db_filename(Get(), "main");
    return !filename.empty() && JournalExists(vfs_->zName, filename);
}

void SqlConnection::CloseAndDeleteJournal() {
    // Copied, because SQLite's own text goes with the connection.
    const std::string filename = sqlite3_db_filename(Get(), "main");  // empty for a database in memory
    connection_.reset();
    if (!filename.empty()) vfs_->xDelete(vfs_, GetJournalPath(filename).c_str(), /*syncDir=*/1);
}

bool JournalExists(const char* vfsName, const std::string& filename) {
    const Maybe<SqlFileName> native = NativeSqlFileName(GetJournalPath(filename), vfsName);
    if (!native) return false;
    sqlite3_vfs* vfs = sqlite3_vfs_find(native->vfsName);
    int exists = 0;
    return vfs && vfs->xAccess(vfs, native->name.c_str(), SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && exists;
}

Maybe<SqlTransactions> SqlTransactions::Prepare(SqlConnection& connection) {
    SqlTransactions transactions;
    // Kept for IsOpen, so the connection must outlive this object.
    transactions.connection_ = connection.Get();
    TARN_ASSIGN(transactions.begin_, connection.Prepare("BEGIN TRANSACTION"),
                "Error creating begin transaction statement");
    TARN_ASSIGN(transactions.commit_, connection.Prepare("COMMIT TRANSACTION"),
                "Error creating commit transaction statement");
    TARN_ASSIGN(transactions.rollback_, connection.Prepare("ROLLBACK TRANSACTION"),
                "Error creating rollback transaction statement");
    // One name serves every depth: RELEASE and ROLLBACK TO act on the newest savepoint called
    // "part", which is that of the innermost body.
    TARN_ASSIGN(transactions.savepoint_, connection.Prepare("SAVEPOINT part"), "Error creating savepoint statement");
    TARN_ASSIGN(transactions.release_, connection.Prepare("RELEASE part"), "Error creating release statement");
    TARN_ASSIGN(transactions.rollbackToSavepoint_, connection.Prepare("ROLLBACK TO part"),
                "Error creating rollback to savepoint statement");
    return transactions;
}

}  // namespace Tarn
