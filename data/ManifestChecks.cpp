#include "data/ManifestChecks.h"

#include <bit>
#include <unordered_map>
#include <unordered_set>

#include "core/Strings.h"
#include "core/Unicode.h"
#include "data/ChunkId.h"
#include "data/Path.h"
#include "data/WindowsNames.h"

namespace Tarn {
namespace {

template <class... Values>
Failure Corrupt(StaticText format, const Values&... values) {
    return MakeFailure(FailureCode::CorruptData, format, values...);
}

Maybe<void> CheckChunk(const ChunkHeader& chunk) {
    if (chunk.id() == 0) return Corrupt("Invalid chunk header ID {chunkId@hex}", chunk.id());
    if (chunk.compressed_size() == 0 || chunk.compressed_size() > kMaxCompressedChunkSize) {
        return Corrupt("Invalid compressed size {size} for chunk {chunkId@hex}", chunk.compressed_size(), chunk.id());
    }
    if (chunk.uncompressed_size() == 0 || chunk.uncompressed_size() > kMaxChunkSize) {
        return Corrupt("Invalid uncompressed size {size} for chunk {chunkId@hex}", chunk.uncompressed_size(),
                       chunk.id());
    }
    return kSuccess;
}

Maybe<void> CheckBundles(const TableIndex<BundleHeader>& bundles) {
    for (const BundleHeader* bundle : bundles.All()) {
        if (bundle->id() == 0) return Corrupt("Invalid bundle header ID {bundleId@hex}", bundle->id());
        if (flatbuffers::VectorLength(bundle->chunks()) == 0) {
            return Corrupt("Invalid number of chunks for bundle {bundleId@hex}: {chunkCount}", bundle->id(), 0U);
        }
        for (const ChunkHeader* chunk : *bundle->chunks()) TARN_TRY(CheckChunk(*chunk));
    }
    if (const auto* twice = bundles.FindDuplicate()) {
        return Corrupt("Duplicate bundle header {bundleId@hex}", twice->id());
    }
    return kSuccess;
}

Maybe<void> CheckTags(const TableIndex<TagHeader>& tags) {
    std::unordered_set<uint8_t> ids;
    std::unordered_set<std::string_view> names;
    for (const TagHeader* tag : tags.All()) {
        const std::string_view name = ToView(tag->name());
        if (tag->id() == 0 || tag->id() > kMaxTagId) return Corrupt("Invalid tag header ID {id}", tag->id());
        if (!ids.insert(tag->id()).second) return Corrupt("Duplicate tag ID {id}", tag->id());
        if (!names.insert(name).second) return Corrupt("Duplicate tag name {name}", name);
        if (name.empty()) return Corrupt("Invalid tag name");
    }
    return kSuccess;
}

Maybe<void> CheckKeys(const TableIndex<KeyHeader>& keys) {
    for (const KeyHeader* key : keys.All()) {
        if (key->id() == 0) return Corrupt("Invalid key header ID {id}", key->id());
        if (ToView(key->data()).empty()) return Corrupt("Empty key {id}", key->id());
    }
    if (const auto* twice = keys.FindDuplicate()) return Corrupt("Duplicate key header {id}", twice->id());
    return kSuccess;
}

Maybe<void> CheckEachParameterSet(const TableIndex<ChunkingParameterSetHeader>& sets) {
    for (const ChunkingParameterSetHeader* set : sets.All()) {
        if (set->version() == 0) {
            return Corrupt("Invalid chunking parameter set {id} version {version}", set->id(), set->version());
        }
        if (set->min_chunk_size() == 0 || set->chunk_size() == 0 || set->max_chunk_size() == 0) {
            return Corrupt("Invalid chunking parameter set {id}", set->id());
        }
    }
    if (const auto* twice = sets.FindDuplicate()) {
        return Corrupt("Duplicate chunking parameter set header {id}", twice->id());
    }
    return kSuccess;
}

Maybe<void> CheckParameterSets(const TableIndex<ChunkingParameterSetHeader>& sets, bool strict) {
    if (sets.All().empty()) return Corrupt("Missing chunking parameter sets");
    if (strict) TARN_TRY(CheckEachParameterSet(sets));
    const ChunkingParameterSetHeader* defaultSet = sets.Find(0);
    if (!defaultSet) return Corrupt("Missing default chunking parameter set");
    if (!strict) return kSuccess;

    for (const auto& [id, set, position] : sets.ById()) {
        if (set->version() != defaultSet->version()) {
            return Corrupt("Inconsistent chunking parameter set {id} version {version}", id, set->version());
        }
    }
    return kSuccess;
}

// Returns the size that the file's chunks add up to.
Maybe<uint64_t> CheckFileReferences(const ManifestIndex& index, const FileHeader& file) {
    if (file.key_id() != 0 && !index.keys.Find(file.key_id())) {
        return Corrupt("Invalid key ID {id} referenced by file {fileId@hex}", file.key_id(), file.id());
    }
    if (!index.parameterSets.Find(file.chunking_parameter_set_id())) {
        return Corrupt("Invalid chunking parameter set ID {id} referenced by file {fileId@hex}",
                       file.chunking_parameter_set_id(), file.id());
    }
    uint64_t size = 0;
    for (const uint64_t chunkId : GetChunkIds(file)) {
        const ManifestChunk* chunk = FindById(index.chunks, chunkId);
        if (!chunk) return Corrupt("Invalid chunk {chunkId@hex} referenced by file {fileId@hex}", chunkId, file.id());
        size += chunk->uncompressedSize;
    }
    return size;
}

Maybe<void> CheckFileTags(const ManifestIndex& index, const FileHeader& file) {
    for (uint64_t tags = file.tags(); tags != 0; tags &= tags - 1) {
        const uint32_t tagId = std::countr_zero(tags) + 1;
        if (!index.tags.Find(tagId)) {
            return Corrupt("Invalid tag {tagId} referenced by file {fileId@hex}", tagId, file.id());
        }
    }
    return kSuccess;
}

// A name that Windows cannot hold would fail the install halfway, or be written as another one.
bool IsPortableName(std::string_view name) { return IsSafePathComponent(name) && IsWindowsName(name); }

Maybe<void> CheckFilePath(const ManifestIndex& index, const FileHeader& file) {
    const std::string_view name = ToView(file.name());
    if (!IsPortableName(name)) {
        return Corrupt("Invalid name for file {fileId@hex}: {name}", file.id(), EscapeUnprintable(name));
    }
    if (file.directory_id() != 0 && !index.directories.Find(file.directory_id())) {
        return Corrupt("Invalid directory {directoryId@hex} referenced by file {fileId@hex}", file.directory_id(),
                       file.id());
    }
    return kSuccess;
}

Maybe<void> CheckFiles(const ManifestIndex& index, bool strict) {
    for (const FileHeader* file : index.files.All()) {
        if (strict && file->id() == 0) return Corrupt("Invalid file header ID {fileId@hex}", file->id());
        TARN_ASSIGN(const uint64_t size, CheckFileReferences(index, *file));
        if (strict && size != file->size()) {
            return Corrupt("Inconsistent file chunk header sizes for file {fileId@hex}", file->id());
        }
        if (strict) TARN_TRY(CheckFileTags(index, *file));
        TARN_TRY(CheckFilePath(index, *file));
        const bool hasContents = file->size() != 0 || flatbuffers::VectorLength(file->chunk_ids()) != 0;
        if (!ToView(file->symlink()).empty() && hasContents) {
            return Corrupt("Symbolic link {fileId@hex} has contents", file->id());
        }
    }
    const FileHeader* twice = strict ? index.files.FindDuplicate() : nullptr;
    if (twice) return Corrupt("Duplicate file header {fileId@hex}", twice->id());
    return kSuccess;
}

// Walks up from every directory, but never past one that an earlier walk has visited, so the whole takes linear time.
Maybe<void> CheckDirectoriesReachTheTop(const TableIndex<DirectoryHeader>& directories) {
    std::unordered_map<uint64_t, size_t> visitedByWalk;
    size_t walk = 0;
    for (const DirectoryHeader* start : directories.All()) {
        ++walk;
        for (uint64_t id = start->parent_id(); id != 0; id = directories.Find(id)->parent_id()) {
            const auto [visit, isFirst] = visitedByWalk.try_emplace(id, walk);
            if (isFirst) continue;
            if (visit->second == walk) return Corrupt("Directory {directoryId@hex} is its own ancestor", id);
            break;
        }
    }
    return kSuccess;
}

Maybe<void> CheckDirectories(const TableIndex<DirectoryHeader>& directories, bool strict) {
    const DirectoryHeader* twice = strict ? directories.FindDuplicate() : nullptr;
    if (twice) return Corrupt("Duplicate directory header {directoryId@hex}", twice->id());

    for (const DirectoryHeader* directory : directories.All()) {
        const std::string_view name = ToView(directory->name());
        const bool isTop = directory->id() == 0 && name.empty();
        if (!isTop && !IsPortableName(name)) {
            return Corrupt("Invalid name for directory {directoryId@hex}: {name}", directory->id(),
                           EscapeUnprintable(name));
        }
        if (directory->parent_id() != 0 && !directories.Find(directory->parent_id())) {
            return Corrupt("Invalid parent {parentId@hex} referenced by directory {directoryId@hex}",
                           directory->parent_id(), directory->id());
        }
    }
    return CheckDirectoriesReachTheTop(directories);
}

// Gives each distinct path a number, made from its parent's number and its last component, so that no path is ever
// spelled out: directories may nest deeper than any stack, and their paths add up to far more than the manifest.
class PathNumbers {
public:
    static constexpr uint64_t kTop = 0;

    uint64_t Of(uint64_t parent, std::string_view name) {
        std::string key = std::to_string(parent);
        key.push_back('/');
        key.append(name);
        return numbers_.try_emplace(std::move(key), numbers_.size() + 1).first->second;
    }

private:
    std::unordered_map<std::string, uint64_t> numbers_;
};

std::string DirectoryPath(const TableIndex<DirectoryHeader>& directories, uint64_t id) {
    std::vector<std::string_view> names;
    for (const DirectoryHeader* directory = directories.Find(id); directory && !ToView(directory->name()).empty();
         directory = directory->parent_id() == 0 ? nullptr : directories.Find(directory->parent_id())) {
        names.push_back(ToView(directory->name()));
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.empty()) path.push_back('/');
        path.append(*name);
    }
    return path;
}

// A disk that ignores case, as Windows does, would hold two such paths in one place (by Windows's own folding, so
// also for letters beyond ASCII), and no path can be a directory
// and a file at once. The same file path twice is left to the selection by tags, which may pick only one of them.
Maybe<void> CheckPathsAreDistinct(const ManifestIndex& index) {
    struct Numbers {
        uint64_t exact = PathNumbers::kTop;
        uint64_t folded = PathNumbers::kTop;
    };
    PathNumbers exactNumbers, foldedNumbers;
    std::unordered_map<uint64_t, Numbers> directories;  // by ID
    const auto numbersOf = [&](const DirectoryHeader* start) {
        std::vector<const DirectoryHeader*> unnumbered;
        for (const DirectoryHeader* directory = start; directory && !directories.contains(directory->id());) {
            unnumbered.push_back(directory);
            directory = directory->parent_id() == 0 ? nullptr : index.directories.Find(directory->parent_id());
        }
        for (auto directory = unnumbered.rbegin(); directory != unnumbered.rend(); ++directory) {
            const std::string_view name = ToView((*directory)->name());
            Numbers numbers;
            if (!name.empty()) {
                const Numbers parent =
                    (*directory)->parent_id() == 0 ? Numbers() : directories.at((*directory)->parent_id());
                numbers = {exactNumbers.Of(parent.exact, name), foldedNumbers.Of(parent.folded, FoldNameCase(name))};
            }
            directories.emplace((*directory)->id(), numbers);
        }
        return directories.at(start->id());
    };

    struct Seen {
        uint64_t exact = 0;
        bool isDirectory = false;
        std::string (*describe)(const ManifestIndex&, uint64_t) = nullptr;
        uint64_t id = 0;
    };
    std::unordered_map<uint64_t, Seen> byFolded;
    const auto directoryPath = [](const ManifestIndex& index, uint64_t id) {
        return DirectoryPath(index.directories, id);
    };
    const auto filePath = [](const ManifestIndex& index, uint64_t id) {
        const FileHeader* file = index.files.Find(id);
        const std::string directory = DirectoryPath(index.directories, file->directory_id());
        return directory.empty() ? std::string(ToView(file->name()))
                                 : directory + "/" + std::string(ToView(file->name()));
    };
    const auto add = [&](Numbers numbers, const Seen& seen) -> Maybe<void> {
        const auto [entry, isNew] = byFolded.try_emplace(numbers.folded, seen);
        const Seen& first = entry->second;
        if (isNew || (first.exact == seen.exact && first.isDirectory == seen.isDirectory)) return kSuccess;
        const std::string path = seen.describe(index, seen.id);
        if (first.exact == seen.exact) return Corrupt("Release path {path} is both a file and a directory", path);
        return Corrupt("Release paths {path} and {otherPath} differ only in case", first.describe(index, first.id),
                       path);
    };

    for (const DirectoryHeader* directory : index.directories.All()) {
        const Numbers numbers = numbersOf(directory);
        if (numbers.exact == PathNumbers::kTop) continue;
        TARN_TRY(add(numbers, {numbers.exact, true, directoryPath, directory->id()}));
    }
    for (const FileHeader* file : index.files.All()) {
        const DirectoryHeader* directory = index.directories.Find(file->directory_id());
        const Numbers parent = directory ? numbersOf(directory) : Numbers();
        const std::string_view name = ToView(file->name());
        const Numbers numbers = {exactNumbers.Of(parent.exact, name),
                                 foldedNumbers.Of(parent.folded, FoldNameCase(name))};
        TARN_TRY(add(numbers, {numbers.exact, false, filePath, file->id()}));
    }
    return kSuccess;
}

}  // namespace

Maybe<const ManifestBody*> VerifyManifestBody(const UnpackedManifest& file, const ManifestParseOptions& options) {
    const uint32_t size = file.header.uncompressedSize;
    // Every table takes an offset of its own, unless vectors are shared to make a small body index to a huge one.
    const auto maxTables = std::min<uint32_t>(options.maxTables, size / sizeof(flatbuffers::uoffset_t));
    flatbuffers::Verifier verifier(file.body.get(), size, {.max_depth = options.maxDepth, .max_tables = maxTables});
    if (!VerifyManifestBodyBuffer(verifier)) return Corrupt("Error verifying manifest body");
    return GetManifestBody(file.body.get());
}

Maybe<void> CheckManifestContents(const ManifestIndex& index, const ManifestParseOptions& options) {
    const bool strict = !options.skipBodyVerification;
    if (index.directories.All().empty()) return Corrupt("Invalid directory count: {count}", 0U);
    if (strict) {
        TARN_TRY(CheckBundles(index.bundles));
        TARN_TRY(CheckTags(index.tags));
        TARN_TRY(CheckKeys(index.keys));
    }
    TARN_TRY(CheckParameterSets(index.parameterSets, strict));
    TARN_TRY(CheckFiles(index, strict));
    TARN_TRY(CheckDirectories(index.directories, strict));
    return CheckPathsAreDistinct(index);
}

}  // namespace Tarn
