// Entry header.
// Opening a patch database. Every open checks the whole file's integrity, and the connection keeps its lock on the
// file until it closes.
//
// Writes are not synchronised to the disk. In their place, the journal stays beside the file from a connection's first
// write to its orderly close, so a journal that is found later marks a run that crashed.
#pragma once

#include <memory>
#include <string>

#include "core/PatchLogger.h"
#include "core/Retry.h"
#include "data/PatchDatabase.h"
#include "data/PatchFileSystem.h"

namespace Tarn {

// The file name of a database that lives in memory only.
inline constexpr const char* kInMemoryDatabase = ":memory:";

// The lock file of the install that the database describes (InstallLock). A run that may delete and recreate the
// database holds it from before the open to after the close, which a lock on the database file itself cannot do.
inline std::string GetDatabaseLockPath(const std::string& filename) { return filename + "-lock"; }

// Makes the names of the database and of SQLite's files beside it (the journal, "-wal" and "-shm") the program's own
// before SQLite opens them, as SQLite writes through a link at the database's name and through a second name at any
// of them. A symbolic link goes, never what it leads to, so that the database stays where its name says; one that
// appears after this is refused. A hard link goes too, never the file that it shares with another name; at the
// journal an empty file of the program's own takes its place, so that the mark of an unclean close stays. Anything
// there that is no regular file, such as a FIFO that would hold SQLite's first read forever, fails with FileLocked and
// stays, as a file that another program holds does.
Maybe<void> PreparePatchDatabaseNames(PatchFileSystem& fileSystem, const std::string& filename);

// Creates a missing database and upgrades an old one. Fails with CorruptData for a foreign or newer one and, when asked
// to check for it, after an unclean close.
Maybe<std::unique_ptr<PatchDatabase>> OpenPatchDatabaseReadWrite(const PatchDatabaseOptions& options,
                                                                 const std::string& filename, bool checkUncleanClose);

// The same for a database that exists and has the current version.
Maybe<std::unique_ptr<PatchDatabase>> OpenPatchDatabaseReadOnly(const PatchDatabaseOptions& options,
                                                                const std::string& filename, bool checkUncleanClose);

// Opens for writing, in memory when the file name is empty. With `recover`, a database that cannot be opened or wasn't
// closed cleanly gives way to a new one, unless another connection holds it (FileLocked) or the process may not write
// it (AccessDenied). The connection holds the file exclusively from the start. Between the check that no other
// connection holds the file and the new open nothing does: a caller that others may race holds the database's lock
// file for as long as it uses the database.
//
// Only the paths of the files carry over, in rows that match nothing on the disk. Without them a file that the next
// release drops would pass for the player's own: it would stay for good, even where a new file has to go.
Maybe<std::unique_ptr<PatchDatabase>> OpenPatchDatabase(const PatchDatabaseOptions& options,
                                                        const std::string& filename, bool recover,
                                                        PatchFileSystem& fileSystem, const PatchLogger& logger,
                                                        const RetryPolicy& retryPolicy, const CancellationToken* token);

}  // namespace Tarn
