/*
 * Keeps the records of files and their chunks in SQLite, through statements that are prepared once
 * and reused under one mutex. Reads step a query and unpack its rows by column position; walks
 * hand each row to a callback. Writes go through StartWrite first, which opens a transaction only
 * while writes are being held, so that many of them can share one commit. The destructor commits
 * what is still held, releases the statements and then compacts and closes the file.
 */
#include "data/PatchDatabase.h"

#include <tuple>

#include "data/Sql.h"

namespace Tarn {
namespace {

// The members of a FileRecord in the order of the columns.
template <class Record>
auto FileColumns(Record& file) {
    // A tuple of references, so one list serves both directions: ReadRow fills a record through it
    // and the REPLACE statement binds from it. Both go by position, so a change to the order or
    // the number here has to match the table, the count in ReadRow and the placeholders of the
    // statement.
    return std::tie(file.pathId, file.path, file.size, file.timestamp, file.permissions, file.symlink,
                    file.chunkingVersion, file.minChunkSize, file.chunkSize, file.maxChunkSize, file.type);
}

// Both step a query, and return whether there was a row to read.

Maybe<bool> ReadRow(SqlStatement& query, FileRecord& file) {
    TARN_ASSIGN(const bool found, query.Step(), "Error reading file");
    if (!found) return false;
    // SELECT * returns whatever columns the table has, so the count is checked before the values
    // are read by position. It equals the number of members in FileColumns.
    if (query.ColumnCount() != 11) {
        return Failure(FailureCode::CorruptData, "Unexpected number of columns in files table");
    }
    std::apply([&](auto&... columns) { query.Read(columns...); }, FileColumns(file));
    return true;
}

Maybe<bool> ReadRow(SqlStatement& query, ChunkRecord& chunk) {
    TARN_ASSIGN(const bool found, query.Step(), "Error reading chunk");
    if (!found) return false;
    if (query.ColumnCount() != 4) {
        return Failure(FailureCode::CorruptData, "Unexpected number of columns in chunks table");
    }
    query.Read(chunk.pathId, chunk.offset, chunk.id, chunk.size);
    return true;
}

// A query whose rows go to a callback, prepared at its first use and then kept.
template <class Record>
class Walk {
public:
    Walk(const char* sql, StaticText prepareError) : sql_(sql), prepareError_(prepareError) {}

    template <class... Values>
    Maybe<void> Run(SqlConnection& connection, const std::function<Maybe<void>(const Record&)>& callback,
                    const Values&... parameters) {
        // The statement is taken out for the run, so a callback that starts the same walk gets one of its own.
        SqlStatement query = std::exchange(idle_, SqlStatement());
        if (!query.IsPrepared()) {
            TARN_ASSIGN(query, connection.Prepare(sql_), prepareError_);
        }
        // Runs on every way out, a failed callback included. The reset ends the read, so that no
        // half-finished query stays open on the connection. After a nested run the inner statement
        // is put back first, and the outer one then takes its place.
        const ScopeExit putBack([&] {
            query.Reset();
            idle_ = std::move(query);
        });

        query.Bind(parameters...);
        // One record is reused for all rows, so a callback has to copy what it wants to keep.
        for (Record record;;) {
            TARN_ASSIGN(const bool found, ReadRow(query, record));
            if (!found) return kSuccess;
            TARN_TRY(callback(record));
        }
    }

private:
    // Only the pointer is kept, so the text has to outlive the walk, as a string literal does.
    const char* sql_;
    StaticText prepareError_;
    // Unprepared before the first run, and again while a run has the statement out.
    SqlStatement idle_;
};

}  // namespace

struct PatchDatabase::Statements {
    SqlTransactions transactions;
    SqlStatement selectFile;
    SqlStatement replaceFile;
    SqlStatement deleteFile;
    SqlStatement deleteChunks;
    SqlStatement deleteChunkRange;
    SqlStatement anyChunk;
    SqlStatement anyChunkInRange;
    SqlStatement replaceChunk;
    Walk<FileRecord> allFiles{"SELECT * FROM files", "Error creating select files statement"};
    Walk<ChunkRecord> allChunks{"SELECT * FROM chunks", "Error creating select chunks statement"};
    Walk<ChunkRecord> fileChunks{"SELECT * FROM chunks WHERE path_id=?", "Error creating select chunks statement"};
    Walk<ChunkRecord> chunkRange{"SELECT * FROM chunks WHERE path_id=? AND offset >= ? AND offset < ?",
                                 "Error creating select chunks statement"};
};

Maybe<std::unique_ptr<PatchDatabase>> PatchDatabase::FromConnection(std::unique_ptr<SqlConnection> connection) {
    // The statements refer to the connection object itself. Moving its unique_ptr into the
    // database at the end doesn't move that object, so they stay valid.
    auto statements = std::make_unique<Statements>();
    TARN_ASSIGN(statements->transactions, SqlTransactions::Prepare(*connection));
    TARN_ASSIGN(statements->selectFile, connection->Prepare("SELECT * FROM files WHERE path_id=?"),
                "Error creating select file statement");
    TARN_ASSIGN(statements->replaceFile,
                connection->Prepare("REPLACE INTO files VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                "Error creating replace file statement");
    TARN_ASSIGN(statements->deleteFile, connection->Prepare("DELETE FROM files WHERE path_id=?"),
                "Error creating delete file statement");
    TARN_ASSIGN(statements->deleteChunks, connection->Prepare("DELETE FROM chunks WHERE path_id=?"),
                "Error creating delete chunks statement");
    TARN_ASSIGN(statements->deleteChunkRange,
                connection->Prepare("DELETE FROM chunks WHERE path_id=? AND offset >= ? AND offset < ?"),
                "Error creating delete chunk range statement");
    TARN_ASSIGN(statements->anyChunk, connection->Prepare("SELECT 1 FROM chunks WHERE path_id=? LIMIT 1"),
                "Error creating select chunk statement");
    TARN_ASSIGN(statements->anyChunkInRange,
                connection->Prepare("SELECT 1 FROM chunks WHERE path_id=? AND offset >= ? AND offset < ? LIMIT 1"),
                "Error creating select chunk statement");
    TARN_ASSIGN(statements->replaceChunk, connection->Prepare("REPLACE INTO chunks VALUES (?, ?, ?, ?)"),
                "Error creating replace chunk statement");
    return std::unique_ptr<PatchDatabase>(new PatchDatabase(std::move(connection), std::move(statements)));
}

PatchDatabase::PatchDatabase(std::unique_ptr<SqlConnection> connection, std::unique_ptr<Statements> statements)
    : connection_(std::move(connection)), statements_(std::move(statements)) {}

// The order matters: SQLite refuses to VACUUM inside an open transaction, so the commit comes
// first. A destructor has no way to return a failure, so the results are dropped.
PatchDatabase::~PatchDatabase() {
    // Held writes came after the last change that their holder made to the disk, and so are true.
    if (statements_->transactions.IsOpen()) std::ignore = statements_->transactions.Commit();
    // Statements have to be finalised while their connection still exists.
    statements_.reset();
    // A journal beside a database that is only read is the mark of a crashed run, and stays for the next writer.
    if (!connection_->IsWritable()) return;
    // Every write leaves a journal. Without one and without a free page, rewriting the file would change nothing.
    const std::vector<std::string> freePages = connection_->QueryFirstRow("pragma freelist_count").ValueOr();
    // If the count of free pages can't be read, the list isn't {"0"}, and the file is compacted.
    if (!connection_->HasJournal() && freePages == std::vector<std::string>{"0"}) return;

    // Compacting with synchronous writes brings everything onto the disk before the journal goes.
    std::ignore = connection_->Execute("pragma synchronous=normal");
    std::ignore = connection_->Execute("VACUUM");
    connection_->CloseAndDeleteJournal();
}

Maybe<std::optional<FileRecord>> PatchDatabase::FindFile(uint64_t pathId) {
    const std::lock_guard lock(mutex_);
    SqlStatement& query = statements_->selectFile;
    // Declared after the lock, so the statement is reset before another thread can use it.
    const ScopeExit reset([&] { query.Reset(); });
    query.Bind(pathId);

    FileRecord file;
    TARN_ASSIGN(const bool found, ReadRow(query, file));
    return found ? std::optional(std::move(file)) : std::nullopt;
}

// The mutex is held for the whole walk, so other threads wait until the last callback has
// returned.
Maybe<void> PatchDatabase::ForEachFile(const FileCallback& callback) {
    const std::lock_guard lock(mutex_);
    return statements_->allFiles.Run(*connection_, callback);
}

Maybe<void> PatchDatabase::ForEachChunk(const ChunkCallback& callback) {
    const std::lock_guard lock(mutex_);
    return statements_->allChunks.Run(*connection_, callback);
}

Maybe<void> PatchDatabase::ForEachChunkInRange(uint64_t pathId, const ChunkCallback& callback, uint64_t first,
                                               uint64_t end) {
    const std::lock_guard lock(mutex_);
    // The range is half-open: 0 to 100 includes a chunk at offset 99 but not one at 100. The
    // widest range needs no bounds and takes the simpler query.
    if (first == 0 && end == kMaxChunkOffset) return statements_->fileChunks.Run(*connection_, callback, pathId);
    return statements_->chunkRange.Run(*connection_, callback, pathId, first, end);
}

Maybe<void> PatchDatabase::ReplaceFile(const FileRecord& file) {
    const std::lock_guard lock(mutex_);
    TARN_TRY(StartWrite());
    return std::apply([&](const auto&... columns) { return statements_->replaceFile.Run(columns...); },
                      FileColumns(file));
}

Maybe<void> PatchDatabase::ReplaceChunks(std::span<const ChunkRecord> chunks) {
    const std::lock_guard lock(mutex_);
    // Comes before the batch, so that while writes are held the shared transaction is already open
    // when Run begins.
    TARN_TRY(StartWrite());
    return statements_->transactions.Run([&] { return InsertChunks(chunks); });
}

// Takes no lock and starts no transaction, as its callers have done both. The first chunk that
// fails ends the loop, and the failure names the chunk and its file.
Maybe<void> PatchDatabase::InsertChunks(std::span<const ChunkRecord> chunks) {
    for (const ChunkRecord& chunk : chunks) {
        TARN_TRY(statements_->replaceChunk.Run(chunk.pathId, chunk.offset, chunk.id, chunk.size),
                 "Error updating chunk {chunkId@hex} for file {pathId@hex}", chunk.id, chunk.pathId);
    }
    return kSuccess;
}

Maybe<void> PatchDatabase::ReplaceFileAndChunks(const FileRecord& file, std::span<const ChunkRecord> chunks) {
    const std::lock_guard lock(mutex_);
    TARN_TRY(StartWrite());
    return statements_->transactions.Run([&]() -> Maybe<void> {
        // Replacing alone would leave old rows at offsets that the new list doesn't have. With old
        // chunks at 0, 100 and 200 and new ones at 0 and 150, those at 100 and 200 would remain.
        TARN_TRY(statements_->deleteChunks.Run(file.pathId));
        TARN_TRY(std::apply([&](const auto&... columns) { return statements_->replaceFile.Run(columns...); },
                            FileColumns(file)));
        return InsertChunks(chunks);
    });
}

Maybe<void> PatchDatabase::DeleteFile(uint64_t pathId) {
    const std::lock_guard lock(mutex_);
    TARN_TRY(StartWrite());
    return statements_->deleteFile.Run(pathId);
}

Maybe<void> PatchDatabase::DeleteChunks(uint64_t pathId, uint64_t first, uint64_t end) {
    const std::lock_guard lock(mutex_);
    const bool wholeFile = first == 0 && end == kMaxChunkOffset;
    // A delete costs a temporary table for the rows that it finds, so a range without rows, such as every range of a
    // new file, is only looked at.
    SqlStatement& query = wholeFile ? statements_->anyChunk : statements_->anyChunkInRange;
    const ScopeExit reset([&] { query.Reset(); });
    if (wholeFile) {
        query.Bind(pathId);
    } else {
        query.Bind(pathId, first, end);
    }
    TARN_ASSIGN(const bool found, query.Step(), "Error reading chunk");
    // Returns before StartWrite, so a delete that finds nothing opens no transaction, even while
    // writes are held.
    if (!found) return kSuccess;

    TARN_TRY(StartWrite());
    if (wholeFile) return statements_->deleteChunks.Run(pathId);
    return statements_->deleteChunkRange.Run(pathId, first, end);
}

// Sets only the flag. The transaction begins with the next write, so a holder that writes nothing
// opens none.
void PatchDatabase::HoldWrites() {
    const std::lock_guard lock(mutex_);
    holdingWrites_ = true;
}

// Leaves the holding on, so the next write begins a new transaction. Without an open one there is
// nothing to commit, which is a success.
Maybe<void> PatchDatabase::CommitHeldWrites() {
    const std::lock_guard lock(mutex_);
    if (!statements_->transactions.IsOpen()) return kSuccess;
    return statements_->transactions.Commit();
}

Maybe<void> PatchDatabase::StopHoldingWrites() {
    const std::lock_guard lock(mutex_);
    holdingWrites_ = false;
    // Locks the mutex again on the same thread, so the mutex has to be a recursive one. The flag
    // is already cleared, and a failed commit doesn't set it again.
    return CommitHeldWrites();
}

// The caller holds the mutex. After HoldWrites the first write begins the transaction and later
// ones join it; without holding, nothing is begun here.
Maybe<void> PatchDatabase::StartWrite() {
    if (!holdingWrites_ || statements_->transactions.IsOpen()) return kSuccess;
    return statements_->transactions.Begin();
}

}  // namespace Tarn
