#include "update/UpdatePlanner.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/InstallPaths.h"
#include "data/PatchFileSystem.h"
#include "data/PathId.h"
#include "update/ReleaseFiles.h"

namespace Tarn {
namespace {

// Every place that holds each chunk. All calls take logarithmic time, however often a chunk is repeated.
class ChunkLocationIndex {
public:
    void AddChunkLocation(uint64_t chunkId, ChunkLocation at) { entries_.insert({chunkId, at.pathId, at.offset}); }
    void RemoveChunkLocation(uint64_t chunkId, ChunkLocation at) { entries_.erase({chunkId, at.pathId, at.offset}); }

    // The first copy in the preferred file, or else the first in the file with the lowest path ID.
    std::optional<ChunkLocation> Choose(uint64_t chunkId, uint64_t preferredPathId) const {
        auto found = entries_.lower_bound({chunkId, preferredPathId, 0});
        if (found == entries_.end() || found->chunkId != chunkId || found->pathId != preferredPathId) {
            found = entries_.lower_bound({chunkId, 0, 0});
        }
        if (found == entries_.end() || found->chunkId != chunkId) return std::nullopt;
        return ChunkLocation{found->pathId, found->offset};
    }

private:
    struct Entry {
        uint64_t chunkId;
        uint64_t pathId;
        uint64_t offset;

        bool operator<(const Entry& other) const {
            return std::tie(chunkId, pathId, offset) < std::tie(other.chunkId, other.pathId, other.offset);
        }
    };

    std::set<Entry> entries_;
};

// The release's side of a plan.

struct TargetFile {
    uint64_t pathId = 0;
    const FileHeader* file = nullptr;
};

struct InstallSelection {
    std::unordered_map<uint64_t, const FileHeader*> installFiles;  // by path ID
    std::unordered_set<uint64_t> installDirectories;               // the path IDs of all directories above them
    std::vector<TargetFile> targets;  // the install files to bring up to date, by stage and then in manifest order
};

Failure MakeConflictFailure(const ReleaseManifest& manifest, const FileHeader& file) {
    return MakeFailure("Target file {fileId@hex} conflicts with another file for path {path}", file.id(),
                       manifest.GetFilePath(file));
}

bool HasContents(const FileHeader& file) {
    return file.size() != 0 || (file.chunk_ids() && file.chunk_ids()->size() != 0);
}

void AddDirectoriesAbove(std::string_view path, std::unordered_set<uint64_t>& directories) {
    for (path = ParentInInstall(path); !path.empty(); path = ParentInInstall(path)) {
        if (!directories.insert(PathIdHash(path)).second) return;
    }
}

// Fails for update tags outside the install tags, for two entries with one path, and for a link with contents.
Maybe<InstallSelection> SelectTargetFiles(const ReleaseManifest& manifest, const TagNames& installTags,
                                          const TagNames& updateTags, uint8_t maxStage) {
    const uint64_t installMask = TagNamesToMask(manifest, installTags);
    const uint64_t updateMask = TagNamesToMask(manifest, updateTags);
    if ((updateMask & ~installMask) != 0) {
        return Failure(FailureCode::InvalidArgument, "Update tags must be a subset of install tags");
    }

    InstallSelection selection;
    for (const FileHeader* file : manifest.GetFiles()) {
        if (!FileHeaderMatchesTags(*file, installMask)) continue;
        const std::string path = manifest.GetFilePath(*file);
        const uint64_t pathId = PathIdHash(path);
        if (!selection.installFiles.emplace(pathId, file).second) return MakeConflictFailure(manifest, *file);
        if (IsSymlink(*file) && HasContents(*file)) {
            return MakeFailure(FailureCode::CorruptData, "Symbolic link {path} has contents", path);
        }
        if (FileHeaderMatchesTags(*file, updateMask) && file->level() <= maxStage) {
            selection.targets.push_back({pathId, file});
        }
        AddDirectoriesAbove(path, selection.installDirectories);
    }

    // Were such a file a link, the directory's files would be written wherever it points.
    for (const uint64_t directory : selection.installDirectories) {
        const auto file = selection.installFiles.find(directory);
        if (file != selection.installFiles.end()) return MakeConflictFailure(manifest, *file->second);
    }

    std::ranges::stable_sort(selection.targets, {}, [](const TargetFile& target) { return target.file->level(); });
    return selection;
}

// The database's side of a plan.

// A file of the database that stays in the install, so that its contents can be reused.
struct SourceFile {
    struct Chunk {
        uint64_t offset = 0;
        uint64_t id = 0;
    };

    uint64_t size = 0;
    std::vector<Chunk> chunks;  // by offset
    std::string symlink;
    bool executable = false;
};

struct InstallSources {
    std::unordered_map<uint64_t, SourceFile> sourceFiles;  // by path ID
    std::vector<uint64_t> databaseChunkIds;                // in any file, also one that is to be deleted
};

bool StaysInInstall(const FileRecord& row, const InstallSelection& selection) {
    const auto found = selection.installFiles.find(row.pathId);
    return found != selection.installFiles.end() && IsSymlink(*found->second) == !row.symlink.empty();
}

void PlanDeletions(const std::map<std::string, uint64_t>& pathsToDelete, const InstallSelection& selection,
                   UpdatePlan& plan) {
    PathSet directories;
    for (const auto& [path, pathId] : pathsToDelete) {
        plan.filesToDelete.push_back(pathId);
        for (std::string_view parent = ParentInInstall(path); !parent.empty(); parent = ParentInInstall(parent)) {
            if (selection.installDirectories.contains(PathIdHash(parent)) || !directories.emplace(parent).second) break;
        }
    }
    plan.directoriesToDelete.assign(directories.rbegin(), directories.rend());
}

Maybe<void> EnumerateDatabaseFiles(PatchDatabase& database, const InstallSelection& selection, InstallSources& sources,
                                   UpdatePlan& plan) {
    std::map<std::string, uint64_t> pathsToDelete;
    const auto classify = [&](const FileRecord& row) -> Maybe<void> {
        if (StaysInInstall(row, selection)) {
            const bool executable = (row.permissions & kExecutablePermission) != 0;
            sources.sourceFiles[row.pathId] = {.size = row.size, .symlink = row.symlink, .executable = executable};
        } else {
            pathsToDelete.emplace(row.path, row.pathId);
        }
        return kSuccess;
    };
    TARN_TRY(database.ForEachFile(classify), "Error enumerating files");
    PlanDeletions(pathsToDelete, selection, plan);
    return kSuccess;
}

Maybe<void> EnumerateDatabaseChunks(PatchDatabase& database, InstallSources& sources) {
    return database.ForEachChunk([&](const ChunkRecord& row) -> Maybe<void> {
        sources.databaseChunkIds.push_back(row.id);
        if (const auto source = sources.sourceFiles.find(row.pathId); source != sources.sourceFiles.end()) {
            source->second.chunks.push_back({row.offset, row.id});
        }
        return kSuccess;
    });
}

// Reads the database. Files outside the selection, and those that change between link and regular file, go into the
// plan's deletions together with the directories that they may leave empty.
Maybe<InstallSources> FindSourceFiles(PatchDatabase& database, const InstallSelection& selection, UpdatePlan& plan) {
    InstallSources sources;
    TARN_TRY(EnumerateDatabaseFiles(database, selection, sources, plan));
    TARN_TRY(EnumerateDatabaseChunks(database, sources), "Error enumerating chunks");
    return sources;
}

// Plans the target files one after another. It follows what each planned slice does to the install, so a later slice
// may read where an earlier one has written, and never reads what an earlier one has overwritten.
class FilePlanner {
public:
    FilePlanner(uint64_t sliceSize, const ReleaseManifest& manifest, InstallSources sources, UpdatePlan& plan);

    // Adds the file to the plan unless it is up to date. Fails with InvalidArgument for a chunk larger than a slice.
    Maybe<void> PlanFile(const TargetFile& target);

private:
    // The file's chunks that are not in place, cut into slices whose sources are still to be chosen.
    Maybe<std::vector<SlicePlan>> FindMissingChunks(const FileHeader& file, const SourceFile* source) const;
    void IndexSources();
    void PlanSlice(uint64_t pathId, const SourceFile* source, SlicePlan& slice);
    void PlanSliceChunk(uint64_t pathId, SlicePlan& slice, SliceChunk& entry);
    void ForgetLocations(uint64_t pathId, const SourceFile& source, uint64_t first, uint64_t end);

    const uint64_t sliceSize_;
    const ReleaseManifest& manifest_;
    InstallSources sources_;
    ChunkLocationIndex chunkLocations_;  // in the source files
    UpdatePlan& plan_;
    std::unordered_set<uint64_t> scheduledDownloads_;
};

bool HoldsChunkAt(const SourceFile& source, uint64_t chunkId, uint64_t offset) {
    const auto chunk = std::ranges::lower_bound(source.chunks, offset, {}, &SourceFile::Chunk::offset);
    return chunk != source.chunks.end() && chunk->offset == offset && chunk->id == chunkId;
}

bool HasAttributesOf(const SourceFile& source, const FileHeader& file) {
    // A link's row has no permissions, whatever the release says.
    if (IsSymlink(file)) return source.symlink == ToView(file.symlink());
    return source.size == file.size() && source.executable == (file.permissions() != 0);
}

FilePlanner::FilePlanner(uint64_t sliceSize, const ReleaseManifest& manifest, InstallSources sources, UpdatePlan& plan)
    : sliceSize_(sliceSize != 0 ? sliceSize : std::numeric_limits<uint64_t>::max()),
      manifest_(manifest),
      sources_(std::move(sources)),
      plan_(plan) {}

Maybe<void> FilePlanner::PlanFile(const TargetFile& target) {
    const auto found = sources_.sourceFiles.find(target.pathId);
    const SourceFile* source = found != sources_.sourceFiles.end() ? &found->second : nullptr;

    TARN_ASSIGN(std::vector<SlicePlan> slices, FindMissingChunks(*target.file, source));
    if (slices.empty() && source && HasAttributesOf(*source, *target.file)) return kSuccess;

    if (plan_.filePlans.empty()) IndexSources();
    for (SlicePlan& slice : slices) PlanSlice(target.pathId, source, slice);
    if (source) ForgetLocations(target.pathId, *source, target.file->size(), kMaxChunkOffset);
    plan_.filePlans.push_back({target.pathId, target.file, std::move(slices)});
    return kSuccess;
}

Maybe<std::vector<SlicePlan>> FilePlanner::FindMissingChunks(const FileHeader& file, const SourceFile* source) const {
    std::vector<SlicePlan> slices;
    uint64_t end = 0;
    for (const ManifestChunk* chunk : manifest_.GetFileChunks(file)) {
        const uint64_t size = chunk->uncompressedSize;
        const uint64_t offset = std::exchange(end, end + size);
        if (source && HoldsChunkAt(*source, chunk->id, offset)) continue;
        if (size > sliceSize_) {
            return MakeFailure(FailureCode::InvalidArgument,
                               "{size}-byte chunk {chunkId@hex} is larger than the slice size of {sliceSize} bytes",
                               size, chunk->id, sliceSize_);
        }
        if (slices.empty() || slices.back().EndOffset() != offset || size > sliceSize_ - slices.back().length) {
            slices.push_back({.startOffset = offset});
        }
        slices.back().chunks.push_back({chunk});
        slices.back().length += size;
    }
    return slices;
}

// Waits for the first file that needs work, because most plans only confirm that none does.
void FilePlanner::IndexSources() {
    std::ranges::sort(sources_.databaseChunkIds);
    for (const auto& [pathId, source] : sources_.sourceFiles) {
        for (const SourceFile::Chunk& chunk : source.chunks) {
            chunkLocations_.AddChunkLocation(chunk.id, {pathId, chunk.offset});
        }
    }
}

void FilePlanner::PlanSlice(uint64_t pathId, const SourceFile* source, SlicePlan& slice) {
    // A slice is assembled before it is written, so it may still read from the range that it overwrites.
    for (SliceChunk& entry : slice.chunks) PlanSliceChunk(pathId, slice, entry);
    if (source) ForgetLocations(pathId, *source, slice.startOffset, slice.EndOffset());

    uint64_t offset = slice.startOffset;
    for (const SliceChunk& entry : slice.chunks) {
        chunkLocations_.AddChunkLocation(entry.chunk->id, {pathId, offset});
        offset += entry.chunk->uncompressedSize;
    }
}

void FilePlanner::PlanSliceChunk(uint64_t pathId, SlicePlan& slice, SliceChunk& entry) {
    const uint64_t id = entry.chunk->id;
    if (plan_.cachedChunks.contains(id)) return;

    if (const std::optional<ChunkLocation> location = chunkLocations_.Choose(id, pathId)) {
        entry.sourceIndex = static_cast<int32_t>(slice.sources.size());
        slice.sources.push_back(*location);
    } else if (!std::ranges::binary_search(sources_.databaseChunkIds, id) && scheduledDownloads_.insert(id).second) {
        plan_.chunksToDownload.push_back(id);
    } else {
        // Either every copy is deleted or overwritten by now, or this slice has already used up the download.
        plan_.cachedChunks.insert(id);
    }
}

void FilePlanner::ForgetLocations(uint64_t pathId, const SourceFile& source, uint64_t first, uint64_t end) {
    auto chunk = std::ranges::lower_bound(source.chunks, first, {}, &SourceFile::Chunk::offset);
    for (; chunk != source.chunks.end() && chunk->offset < end; ++chunk) {
        chunkLocations_.RemoveChunkLocation(chunk->id, {pathId, chunk->offset});
    }
}

}  // namespace

Maybe<std::unique_ptr<UpdatePlan>> CreateUpdatePlan(const UpdatePlannerOptions& options, PatchDatabase& database,
                                                    const ReleaseManifest& manifest, const TagNames& installTags,
                                                    const TagNames& updateTags) {
    auto plan = std::make_unique<UpdatePlan>();
    TARN_ASSIGN(const InstallSelection selection,
                SelectTargetFiles(manifest, installTags, updateTags, options.maxStage), "Error finding target files");
    TARN_ASSIGN(InstallSources sources, FindSourceFiles(database, selection, *plan), "Error finding source files");

    FilePlanner planner(options.sliceSize, manifest, std::move(sources), *plan);
    for (const TargetFile& target : selection.targets) {
        TARN_TRY(planner.PlanFile(target), "Error generating plan for file {path}", ToView(target.file->name()));
    }
    if (plan->filesToDelete.empty() && plan->directoriesToDelete.empty() && plan->filePlans.empty()) plan.reset();
    return plan;
}

}  // namespace Tarn
