/*
 * Deletes old logs folder by folder, on a background thread when started through LogCleanup. For
 * each folder, LogCleaner lists the tree, lets the log budget choose the files to delete, and then
 * removes the directories that hold no kept file. Its counters add up over all folders and come
 * back as the result, which decides whether Run sends telemetry. The cancellation token is passed
 * down to the listings and checked before each deletion, so that the destructor need not wait for
 * a full run.
 */
#include "plugin/LogCleanup.h"

#include "core/Strings.h"
#include "data/InstallPaths.h"
#include "data/PatchDiskFileSystem.h"
#include "data/Path.h"
#include "plugin/LogFiles.h"
#include "sdk/boundary/Guarded.h"

namespace Tarn::Client::QelPatch {
namespace {

// The state of one run.
class LogCleaner {
public:
    LogCleaner(const PatchLogger& logger, const CancellationToken* token) : logger_(logger), token_(token) {}

    Maybe<CleanedLogs> Clean(const std::string& logsDirectory) {
        // Created first, so that a missing logs directory gives an empty result and not a listing
        // error.
        TARN_TRY(fileSystem_.CreateDirectories(logsDirectory));
        TARN_ASSIGN(const std::vector<std::string> folders, ListPlainDirectories(fileSystem_, logsDirectory, token_),
                    "Error listing log directories");
        for (const std::string& folder : folders) {
            if (EqualsNoCase(folder, "qelricclient logs")) continue;
            // A folder that cannot be listed ends the whole run, and the later folders are not
            // cleaned.
            TARN_TRY(CleanLogDirectory(JoinPath(logsDirectory, folder)), "Error cleaning log directory {directory}",
                     folder);
        }
        return cleaned_;
    }

private:
    Maybe<void> CleanLogDirectory(const std::string& folder) {
        TARN_ASSIGN(DirectoryTree tree, ListTreeWithoutLinks(fileSystem_, folder, token_), "Error finding log files");
        const LogSelection selection = ApplyLogBudget(std::move(tree.files));
        // Starts with every directory, even one that was empty before, and takes out those above a
        // kept file. If a/b/new.log stays, a and a/b stay too, while a/c goes when all its files
        // are over the budget.
        PathSet emptied(tree.directories.begin(), tree.directories.end());
        for (const DirectoryEntry& file : selection.kept) ProtectAncestors(emptied, file.path);

        for (const DirectoryEntry& file : selection.overBudget) {
            TARN_TRY(CheckCancelled(token_));
            DeleteLogFile(JoinPath(folder, file.path), file.attributes.size);
        }
        for (auto directory = emptied.rbegin(); directory != emptied.rend(); ++directory) {  // deepest first
            TARN_TRY(CheckCancelled(token_));
            DeleteLogDirectory(JoinPath(folder, *directory));
        }
        return kSuccess;
    }

    // Logs and counts a file only once it is gone, so the totals leave out failed deletions.
    void DeleteLogFile(const std::string& path, uint64_t size) {
        if (Maybe<void> deleted = fileSystem_.DeletePath(path); !deleted) {
            LogFailureWarning(logger_, AddFailureContext(deleted.GetFailure(), "Error deleting log file {path}", path));
            return;
        }
        LogWithFields(logger_, "Deleting log file {path}", path);
        ++cleaned_.files;
        cleaned_.bytes += size;
    }

    void DeleteLogDirectory(const std::string& path) {
        if (Maybe<void> deleted = fileSystem_.DeletePath(path); !deleted) {
            LogFailureWarning(logger_,
                              AddFailureContext(deleted.GetFailure(), "Error deleting log directory {path}", path));
            return;
        }
        LogWithFields(logger_, "Deleting log directory {path}", path);
        ++cleaned_.directories;
    }

    const PatchLogger& logger_;
    const CancellationToken* const token_;
    PatchDiskFileSystem fileSystem_;
    CleanedLogs cleaned_;
};

}  // namespace

Maybe<CleanedLogs> CleanLogs(const std::string& logsDirectory, const PatchLogger& logger,
                             const CancellationToken* token) {
    return LogCleaner(logger, token).Clean(logsDirectory);
}

LogCleanup::~LogCleanup() {
    if (!thread_.joinable()) return;
    LogWithFields(logger_, "Cancelling log cleanup job");
    // Must come before the join, which would otherwise last until the run is complete. The join
    // itself is needed because destroying a joinable std::thread terminates the program. A run
    // that has already ended is still joinable and passes through here too.
    token_.Cancel();
    thread_.join();
}

void LogCleanup::Start() {
    // Assigning to a joinable std::thread would terminate the program. The previous run is not
    // cancelled, so the caller waits until it is complete.
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([this] { RunGuarded("log clean-up", [this] { Run(); }); });
}

void LogCleanup::Run() const {
    constexpr uint64_t kReportedBytes = kMiB;
    Maybe<CleanedLogs> cleaned = CleanLogs(logsDirectory_, logger_, &token_);
    if (!cleaned) {
        // Cancelling is how the destructor ends a run, so it is no reason for a warning.
        if (IsCancelled(cleaned.GetFailure())) return;
        LogFailureWarning(logger_, AddFailureContext(cleaned.GetFailure(), "Error cleaning log files"));
    } else if (cleaned->bytes >= kReportedBytes) {
        telemetry_.Send("patcher_operation", {{"operation_type", "log_cleanup"},
                                              {"deleted_files", std::to_string(cleaned->files)},
                                              {"deleted_directories", std::to_string(cleaned->directories)},
                                              {"deleted_bytes", std::to_string(cleaned->bytes)}});
    }
}

}  // namespace Tarn::Client::QelPatch
