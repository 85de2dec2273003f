// Owners for SQLite's connections and statements. They do no locking: one thread at a time may use a connection and
// its statements.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/Maybe.h"
#include "core/Ownership.h"

namespace Tarn {

// "SQL error: {error} - {errorMessage}", with the thread's last system error as the field "platformError". Busy gives
// FileLocked, read-only AccessDenied, an I/O error CorruptData, and a full disk NoDiskSpace.
Failure FailureFromSqlError(int result, const char* message);
// The same for the last error of a connection.
Failure FailureFromDatabaseError(sqlite3* connection);

// Integers are stored as signed 64-bit values with the same bits. Texts end at their first NUL.
class SqlStatement {
public:
    SqlStatement() = default;
    explicit SqlStatement(sqlite3_stmt* statement) : statement_(statement) {}

    bool IsPrepared() const { return statement_ != nullptr; }

    // Sets the parameters in order. Texts are not copied, and must live until Reset.
    template <class... Values>
    void Bind(const Values&... values) {
        [[maybe_unused]] int index = 0;
        (BindOne(++index, values), ...);
    }

    // Whether there is another row.
    Maybe<bool> Step();
    // Ends the run and forgets the parameters.
    void Reset();

    // A whole run of a statement that gives no rows.
    template <class... Values>
    Maybe<void> Run(const Values&... values) {
        const ScopeExit reset([this] { Reset(); });
        Bind(values...);
        TARN_TRY(Step());
        return kSuccess;
    }

    // Of the current row.
    int ColumnCount() const { return sqlite3_data_count(statement_.get()); }
    uint64_t Integer(int column) const { return static_cast<uint64_t>(sqlite3_column_int64(statement_.get(), column)); }
    std::string Text(int column, const char* ifNull = "") const;

    // Reads the columns in order. A narrow integer keeps the low bits.
    template <class... Values>
    void Read(Values&... values) const {
        int column = 0;
        (ReadOne(column++, values), ...);
    }

private:
    void BindOne(int index, uint64_t value);
    void BindOne(int index, const std::string& value);

    void ReadOne(int column, std::string& value) const { value = Text(column); }
    template <std::unsigned_integral T>
    void ReadOne(int column, T& value) const {
        value = static_cast<T>(Integer(column));
    }

    Owned<sqlite3_stmt, sqlite3_finalize> statement_;
};

// Its statements must be gone before it closes.
class SqlConnection {
public:
    // The flags are SQLite's. A null VFS name stands for the default.
    static Maybe<std::unique_ptr<SqlConnection>> Open(const std::string& filename, int flags, const char* vfsName);

    sqlite3* Get() const { return connection_.get(); }
    bool IsWritable() const { return sqlite3_db_readonly(Get(), "main") == 0; }

    // For a statement that is kept and run many times.
    Maybe<SqlStatement> Prepare(const char* sql);
    // Ignores any rows.
    Maybe<void> Execute(const std::string& sql);
    // The columns of the first row as text, a NULL as "(null)"; none when there is no row.
    Maybe<std::vector<std::string>> QueryFirstRow(const char* sql);

    // Whether another connection has a lock on the file. The contents don't matter, and stay untouched.
    bool IsHeldByAnother();

    // False for a database in memory.
    bool HasJournal() const;
    // Closes the connection, then removes the journal whether or not it was the one to write it.
    void CloseAndDeleteJournal();

private:
    std::shared_ptr<void> reach_;  // the name's; it outlives the connection
    Owned<sqlite3, sqlite3_close> connection_;
    sqlite3_vfs* vfs_ = nullptr;
};

// The file name and the VFS under which SQLite opens a database file, so that a database may lie wherever the file
// system reaches: on Windows the long form of the path, through the VFS that takes such a name at any length when
// none is given. A name that is no path, such as that of a database in memory, stays as it is.
struct SqlFileName {
    std::string name;
    const char* vfsName = nullptr;  // null for SQLite's default
    std::shared_ptr<void> reach;    // what the name reaches the file through; it must outlive every use of the name
};
// Fails, with InvalidArgument and the reason, when no name that SQLite takes reaches the file.
Maybe<SqlFileName> NativeSqlFileName(const std::string& filename, const char* vfsName);

// SQLite's rollback journal, which lies beside the database.
inline std::string GetJournalPath(const std::string& filename) { return filename + "-journal"; }
// False also when it cannot be told.
bool JournalExists(const char* vfsName, const std::string& filename);

// The statements that frame a transaction, prepared once for any number of them.
class SqlTransactions {
public:
    static Maybe<SqlTransactions> Prepare(SqlConnection& connection);

    // Keeps all that the body writes, or nothing. Within an open transaction it is a savepoint of that one, and what it
    // keeps waits for that one's commit.
    template <class Body>
    Maybe<void> Run(const Body& body) {
        if (IsOpen()) return RunNested(body);
        TARN_TRY(begin_.Run());
        Maybe<void> result = body();
        if (result.Ok()) result = commit_.Run();
        // A failed commit leaves the transaction open too. Where SQLite has rolled back by itself, this just fails.
        if (!result.Ok()) std::ignore = rollback_.Run();
        return result;
    }

    // A transaction that stays open until Commit, for writes that are to share one.
    bool IsOpen() const { return sqlite3_get_autocommit(connection_) == 0; }
    Maybe<void> Begin() { return begin_.Run(); }
    // Keeps what the open transaction wrote. After a failure it keeps none of it, and none is open.
    Maybe<void> Commit() {
        Maybe<void> result = commit_.Run();
        if (!result.Ok()) std::ignore = rollback_.Run();
        return result;
    }

private:
    template <class Body>
    Maybe<void> RunNested(const Body& body) {
        TARN_TRY(savepoint_.Run());
        Maybe<void> result = body();
        if (result.Ok()) result = release_.Run();
        if (!result.Ok()) {
            // Undoes the body alone; the savepoint stays until it is released.
            std::ignore = rollbackToSavepoint_.Run();
            std::ignore = release_.Run();
        }
        return result;
    }

    sqlite3* connection_ = nullptr;
    SqlStatement begin_;
    SqlStatement commit_;
    SqlStatement rollback_;
    SqlStatement savepoint_;
    SqlStatement release_;
    SqlStatement rollbackToSavepoint_;
};

}  // namespace Tarn
