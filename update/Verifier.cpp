#include "update/Verifier.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/Clock.h"
#include "core/Files.h"
#include "data/ChunkId.h"
#include "data/InstallPaths.h"
#include "data/Path.h"

namespace Tarn {
namespace {

std::string DescribeKind(const std::string& symlinkTarget) {
    return symlinkTarget.empty() ? "regular file" : "symlink to " + symlinkTarget;
}

std::string DescribeKind(const FileAttributes& onDisk) {
    return onDisk.isSpecial ? "special file" : DescribeKind(onDisk.symlinkTarget);
}

std::string DescribeTime(uint64_t fileTime) {
    return FormatIso8601Utc(std::chrono::floor<std::chrono::seconds>(FileTimeToTimePoint(fileTime).time_since_epoch()));
}

// One of a file's chunk rows, which come by offset. Gaps are in order: an interrupted update leaves them.
Maybe<void> CheckChunkRow(const ChunkRecord& chunk, uint64_t fileSize, uint64_t& expectedOffset) {
    if (chunk.offset < expectedOffset) return MakeFailure("Overlapping chunk at offset {offset}", chunk.offset);
    if (chunk.offset > fileSize || chunk.size > fileSize - chunk.offset) return Failure("Too many chunks in database");
    expectedOffset = chunk.offset + chunk.size;
    return kSuccess;
}

Maybe<void> CheckChunkRows(PatchDatabase& database, const FileRecord& row) {
    uint64_t expectedOffset = 0;
    return database.ForEachChunkInRange(
        row.pathId, [&](const ChunkRecord& chunk) { return CheckChunkRow(chunk, row.size, expectedOffset); });
}

// The first fault in the chunk rows of each file that has one, by path ID, from one walk of all rows: they come by
// file, and then by offset.
Maybe<std::unordered_map<uint64_t, Failure>> FindChunkRowFaults(
    PatchDatabase& database, const std::unordered_map<uint64_t, uint64_t>& fileSizes) {
    std::unordered_map<uint64_t, Failure> faults;
    std::optional<uint64_t> pathId;
    uint64_t fileSize = 0, expectedOffset = 0;
    TARN_TRY(database.ForEachChunk([&](const ChunkRecord& chunk) -> Maybe<void> {
        if (chunk.pathId != pathId) {
            pathId = chunk.pathId;
            const auto file = fileSizes.find(chunk.pathId);
            fileSize = file == fileSizes.end() ? 0 : file->second;
            expectedOffset = 0;
        }
        if (faults.contains(chunk.pathId)) return kSuccess;
        if (Maybe<void> checked = CheckChunkRow(chunk, fileSize, expectedOffset); !checked) {
            faults.emplace(chunk.pathId, std::move(checked).GetFailure());
        }
        return kSuccess;
    }));
    return faults;
}

// The state of one verification.
class Comparison {
public:
    Comparison(const VerifyInstallRequest& request, const PatchLogger& logger)
        : request_(request), logger_(logger), onlyKnownPaths_(request.manifest && request.onlyKnownPaths) {}

    void AddRelease(const ReleaseManifest& manifest) {
        const uint64_t installMask = TagNamesToMask(manifest, request_.installTags);
        for (const FileHeader* file : manifest.GetFiles()) {
            std::string path = manifest.GetFilePath(*file);
            spellings_.try_emplace(DiskPathKey(path), path);
            if (onlyKnownPaths_) releasePaths_.insert(path);
            if (FileHeaderMatchesTags(*file, installMask)) result_.installFiles.emplace(std::move(path), file);
        }
        for (const DirectoryHeader* directory : manifest.GetDirectories()) {
            std::string path = manifest.GetDirectoryPath(directory->id());
            spellings_.try_emplace(DiskPathKey(path), path);
            if (onlyKnownPaths_) releasePaths_.insert(std::move(path));
        }
    }

    Maybe<void> AddDatabase() {
        std::unordered_map<uint64_t, uint64_t> fileSizes;
        TARN_TRY(request_.database->ForEachFile([&](const FileRecord& row) -> Maybe<void> {
            spellings_.try_emplace(DiskPathKey(row.path), row.path);
            databaseFiles_.emplace(row.path, row);
            fileSizes.emplace(row.pathId, row.size);
            return kSuccess;
        }));
        // One walk of all chunk rows costs far less than one per file. Should it fail, each file's own walk decides.
        if (auto faults = FindChunkRowFaults(*request_.database, fileSizes)) chunkRowFaults_ = *std::move(faults);
        return kSuccess;
    }

    // A directory must come before its contents.
    void AddDiskEntry(DirectoryEntry entry) {
        entry.path = Respell(entry.path);
        if (IsLeftAlone(entry.path) && !IsLeftOverStandIn(entry))
            return ProtectAncestors(extraDirectories_, entry.path);
        if (entry.attributes.isDirectory) extraDirectories_.insert(entry.path);
        result_.diskEntries.emplace(std::move(entry.path), std::move(entry.attributes));
    }

    VerifyResult Finish() && {
        for (const auto& [path, row] : databaseFiles_) CheckFile(row);
        for (const auto& [path, onDisk] : result_.diskEntries) {
            if (onDisk.isDirectory || databaseFiles_.contains(path)) continue;
            LogVerbose(logger_, "File {path} is not part of the install", path);
            result_.extraFiles.push_back(path);
        }
        for (const std::string& path : extraDirectories_) {
            LogVerbose(logger_, "Directory {path} is not part of the install", path);
            result_.extraDirectories.push_back(path);
        }
        return std::move(result_);
    }

private:
    // Where the disk takes names that differ only in case for one, a path on disk is the release's or the database's
    // path of that name, in their spelling: the file is theirs, and no extra one to delete.
    std::string Respell(const std::string& diskPath) {
        const std::string_view parent = ParentInInstall(diskPath);
        std::string path = diskPath;
        if (!parent.empty()) {
            const auto spelledParent = respelledDirectories_.find(parent);
            if (spelledParent != respelledDirectories_.end()) {
                path = spelledParent->second + diskPath.substr(parent.size());
            }
        }
        if (const auto known = spellings_.find(DiskPathKey(path)); known != spellings_.end()) path = known->second;
        if (path != diskPath) respelledDirectories_.emplace(diskPath, path);
        return path;
    }

    // The empty file that took a name while it was deleted, which a crash left: the install's own, never the player's,
    // and so an extra file wherever it is.
    static bool IsLeftOverStandIn(const DirectoryEntry& entry) {
        const FileAttributes& attributes = entry.attributes;
        return !attributes.isDirectory && !attributes.IsSymlink() && !attributes.isSpecial && attributes.size == 0 &&
               IsDeletionStandInName(GetFileName(entry.path));
    }

    bool IsLeftAlone(const std::string& path) const {
        if (onlyKnownPaths_ && !releasePaths_.contains(path) && !databaseFiles_.contains(path)) return true;
        return std::ranges::any_of(request_.ignoredPaths,
                                   [&](const std::string& pattern) { return MatchesPathPattern(path, pattern); });
    }

    void CheckFile(const FileRecord& row) {
        const auto entry = result_.diskEntries.find(row.path);
        if (entry == result_.diskEntries.end()) {
            LogVerbose(logger_, "File {path} is missing", row.path);
            result_.missingFiles.push_back(row);
        } else if (entry->second.isDirectory) {
            LogVerbose(logger_, "{path} is a directory instead of a file", row.path);
            result_.missingFiles.push_back(row);
        } else {
            ProtectAncestors(extraDirectories_, row.path);
            const Maybe<void> consistent = CheckConsistency(row, entry->second);
            if (consistent) return;
            LogVerboseFailure(logger_, consistent.GetFailure());
            result_.inconsistentFiles.push_back(row);
        }
    }

    // Fails with the first difference.
    Maybe<void> CheckConsistency(const FileRecord& row, const FileAttributes& onDisk) const {
        // A FIFO or a device at the name of an empty file has its size, and may well have its time.
        if (onDisk.isSpecial || onDisk.symlinkTarget != row.symlink) {
            return MakeFailure("File {path} is a {} instead of a {}", row.path, DescribeKind(onDisk),
                               DescribeKind(row.symlink));
        }
        if (onDisk.size != row.size) {
            return MakeFailure("File {path} is {existingSize} bytes instead of {expectedSize} bytes", row.path,
                               onDisk.size, row.size);
        }
        if (onDisk.lastWriteTime != row.timestamp) {
            return MakeFailure("File {path} has a timestamp of {existingTime} instead of {expectedTime}", row.path,
                               DescribeTime(onDisk.lastWriteTime), DescribeTime(row.timestamp));
        }
        TARN_TRY(CheckChunkRowsOf(row), "Error verifying consistency of chunks for file {path}", row.path);
        if (!IsChunkedAsInRelease(row)) {
            return MakeFailure("File {path} has inconsistent chunking parameters", row.path);
        }
        return kSuccess;
    }

    Maybe<void> CheckChunkRowsOf(const FileRecord& row) const {
        if (!chunkRowFaults_) return CheckChunkRows(*request_.database, row);
        const auto fault = chunkRowFaults_->find(row.pathId);
        if (fault == chunkRowFaults_->end()) return kSuccess;
        return fault->second;
    }

    bool IsChunkedAsInRelease(const FileRecord& row) const {
        const auto found = result_.installFiles.find(row.path);
        if (found == result_.installFiles.end() || !row.symlink.empty() || row.chunkingVersion == 0) return true;
        const ReleaseManifest& manifest = *request_.manifest;
        return GetChunkingParameters(manifest, *found->second).version > kLatestChunkingVersion ||
               HasChunkingOf(row, manifest, *found->second);
    }

    const VerifyInstallRequest& request_;
    const PatchLogger& logger_;
    const bool onlyKnownPaths_;
    std::unordered_set<std::string> releasePaths_;            // of all tags
    std::unordered_map<std::string, std::string> spellings_;  // of the release's and the database's paths, by key
    std::map<std::string, std::string, std::less<>> respelledDirectories_;  // by their path on disk
    std::map<std::string, FileRecord> databaseFiles_;
    std::optional<std::unordered_map<uint64_t, Failure>> chunkRowFaults_;  // by path ID, unless the walk failed
    PathSet extraDirectories_;  // until something inside turns out to belong there
    VerifyResult result_;
};

}  // namespace

Verifier::Verifier(const RetryPolicy& retryPolicy, PatchLogger logger, PatchFileSystem& fileSystem)
    : retryPolicy_(retryPolicy), logger_(std::move(logger)), fileSystem_(fileSystem) {}

Maybe<VerifyResult> Verifier::VerifyInstallAgainstDatabase(const VerifyInstallRequest& request,
                                                           const CancellationToken* token) const {
    if (!request.database) return Failure(FailureCode::InvalidArgument, "Argument database can't be null");

    Comparison comparison(request, logger_);
    if (request.manifest) comparison.AddRelease(*request.manifest);
    TARN_TRY(comparison.AddDatabase(), "Error enumerating files in database");
    TARN_ASSIGN(std::vector<DirectoryEntry> entries, ListInstall(request.installPath, token),
                "Error listing contents of install path");
    for (DirectoryEntry& entry : entries) comparison.AddDiskEntry(std::move(entry));
    return std::move(comparison).Finish();
}

Maybe<std::vector<DirectoryEntry>> Verifier::ListInstall(const std::string& installPath,
                                                         const CancellationToken* token) const {
    return RetryWithBackoff(retryPolicy_, token, [&]() -> Maybe<std::vector<DirectoryEntry>> {
        // The root is where the host says that the game is, and is listed wherever a link there leads; its own
        // attributes, those of the link, are asked for only when the listing fails. An error must not read as an empty
        // folder: the repair would forget every file, and the update fetch them all.
        Maybe<std::vector<DirectoryEntry>> entries =
            fileSystem_.ListDirectoryEntries(installPath, /*includeDirectories=*/true, /*recursive=*/true, token);
        if (entries || IsCancelled(entries.GetFailure())) return entries;
        TARN_ASSIGN(const bool exists, fileSystem_.PathExists(installPath));
        if (!exists) return std::vector<DirectoryEntry>();
        return entries;
    });
}

}  // namespace Tarn
