// Entry header.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/Maybe.h"
#include "data/PatchRecords.h"

namespace Tarn {

class SqlConnection;

struct PatchDatabaseOptions {
    const char* vfsName = nullptr;         // null for SQLite's default
    uint32_t cacheSize = 8 * 1024 * 1024;  // in bytes
};

// As the end of a range of offsets, it takes in the rest of the file.
inline constexpr uint64_t kMaxChunkOffset = std::numeric_limits<int64_t>::max();

// What an install holds: its files and their chunks. OpenPatchDatabase.h opens one, and PatchSchema.h describes its
// file.
//
// Any thread may call anything. The calls run one at a time, a walk with all its callbacks, and a callback may use the
// database again. Each write is a transaction of its own, unless writes are held, and after a failure the database
// stays usable.
// The codes are FileLocked when another connection is in the way, AccessDenied for a write to a read-only database,
// CorruptData for an I/O error, and NoDiskSpace.
class PatchDatabase {
public:
    // A failure ends the walk and is returned unchanged.
    using FileCallback = std::function<Maybe<void>(const FileRecord&)>;
    using ChunkCallback = std::function<Maybe<void>(const ChunkRecord&)>;

    // Takes over a connection to a database that has passed its checks and has the current schema.
    static Maybe<std::unique_ptr<PatchDatabase>> FromConnection(std::unique_ptr<SqlConnection> connection);

    // Compacts a writable database and marks it as closed cleanly.
    ~PatchDatabase();

    // Nothing when there is no such row.
    Maybe<std::optional<FileRecord>> FindFile(uint64_t pathId);
    // By ascending path ID, taken as a signed number.
    Maybe<void> ForEachFile(const FileCallback& callback);
    // In the order of the files, and by offset within each.
    Maybe<void> ForEachChunk(const ChunkCallback& callback);
    // The file's chunks that start in [first, end), by offset.
    Maybe<void> ForEachChunkInRange(uint64_t pathId, const ChunkCallback& callback, uint64_t first = 0,
                                    uint64_t end = kMaxChunkOffset);

    // Adds or replaces the row. The file's chunks stay.
    Maybe<void> ReplaceFile(const FileRecord& file);
    // Adds or replaces all the rows or none. Their file must have a row.
    Maybe<void> ReplaceChunks(std::span<const ChunkRecord> chunks);
    // Fails while the file has chunks. A missing row is a success.
    Maybe<void> DeleteFile(uint64_t pathId);
    // Deletes the file's chunks that start in [first, end).
    Maybe<void> DeleteChunks(uint64_t pathId, uint64_t first = 0, uint64_t end = kMaxChunkOffset);

    // Adds or replaces the row and gives the file exactly these chunks, all in one transaction, so that the row is
    // never seen without them.
    Maybe<void> ReplaceFileAndChunks(const FileRecord& file, std::span<const ChunkRecord> chunks);

    // From HoldWrites on, the writes share one transaction, which stays open until CommitHeldWrites: a run of small
    // writes then costs one commit. Whoever holds them commits before anything happens that needs them on disk. A
    // failed write of a held transaction may have undone the others that it held (SQLite rolls back by itself on an
    // I/O error or a full disk), but never one that was committed.
    void HoldWrites();
    // Does nothing when no write is held. After a failure none of them is kept.
    Maybe<void> CommitHeldWrites();
    // Commits what is held, and each write is a transaction of its own again.
    Maybe<void> StopHoldingWrites();

private:
    struct Statements;

    Maybe<void> StartWrite();  // joins the held transaction, or opens it

    PatchDatabase(std::unique_ptr<SqlConnection> connection, std::unique_ptr<Statements> statements);
    Maybe<void> InsertChunks(std::span<const ChunkRecord> chunks);  // within a transaction

    std::recursive_mutex mutex_;
    std::unique_ptr<SqlConnection> connection_;
    std::unique_ptr<Statements> statements_;
    bool holdingWrites_ = false;
};

}  // namespace Tarn
