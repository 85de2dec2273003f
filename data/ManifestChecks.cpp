/*
 * Decides whether a decompressed manifest body may be used, in two stages. VerifyManifestBody
 * checks the FlatBuffers structure and hands out the root table; CheckManifestContents then takes
 * an index of the tables and checks what they say. The second stage ends with the paths, since
 * building them relies on the file and directory checks before it. The first check that fails ends
 * the run with its Failure. Checks marked strict are left out when the options skip body
 * verification, so code that runs in both modes must not count on them.
 */
#include "data/ManifestChecks.h"

#include <bit>
#include <unordered_map>
#include <unordered_set>

#include "core/Strings.h"
#include "data/ChunkId.h"
#include "data/ReleasePaths.h"

namespace Tarn {
namespace {

template <class... Values>
Failure Corrupt(StaticText format, const Values&... values) {
    return MakeFailure(FailureCode::CorruptData, format, values...);
}

// Both limits are inclusive: 8 MiB of uncompressed data passes, one byte more does not. The
// compressed limit lies 32 KiB higher, because data that does not shrink comes out of compression
// slightly larger.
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
        // VectorLength gives 0 for an absent vector too, so the loop below never dereferences
        // null.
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

// Uses sets of its own because names must be unique as well as IDs. ID 0 is refused since
// CheckFileTags numbers the bits of a file's mask from 1.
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
        // A file with key ID 0 has no key, so no key may go by that ID.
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

// Set 0 is the default and must exist in either mode. In strict mode the sets are checked one by
// one first, so by the time of the lookup no two share an ID.
Maybe<void> CheckParameterSets(const TableIndex<ChunkingParameterSetHeader>& sets, bool strict) {
    if (sets.All().empty()) return Corrupt("Missing chunking parameter sets");
    if (strict) TARN_TRY(CheckEachParameterSet(sets));
    const ChunkingParameterSetHeader* defaultSet = sets.Find(0);
    if (!defaultSet) return Corrupt("Missing default chunking parameter set");
    if (!strict) return kSuccess;

    // The chunking version is also the hash type of the chunk IDs, so one manifest may not mix
    // versions.
    for (const auto& [id, set, position] : sets.ById()) {
        if (set->version() != defaultSet->version()) {
            return Corrupt("Inconsistent chunking parameter set {id} version {version}", id, set->version());
        }
    }
    return kSuccess;
}

// Returns the size that the file's chunks add up to.
Maybe<uint64_t> CheckFileReferences(const ManifestIndex& index, const FileHeader& file) {
    // Key ID 0 stands for no key and needs no lookup. The parameter set below has no such
    // exception, because 0 names the default set.
    if (file.key_id() != 0 && !index.keys.Find(file.key_id())) {
        return Corrupt("Invalid key ID {id} referenced by file {fileId@hex}", file.key_id(), file.id());
    }
    if (!index.parameterSets.Find(file.chunking_parameter_set_id())) {
        return Corrupt("Invalid chunking parameter set ID {id} referenced by file {fileId@hex}",
                       file.chunking_parameter_set_id(), file.id());
    }
    uint64_t size = 0;
    // Runs in both modes, as each chunk ID must resolve even when the sum goes unused. A chunk
    // listed twice counts twice: sizes 5, 3 and 5 give 13.
    for (const uint64_t chunkId : GetChunkIds(file)) {
        const ManifestChunk* chunk = FindById(index.chunks, chunkId);
        if (!chunk) return Corrupt("Invalid chunk {chunkId@hex} referenced by file {fileId@hex}", chunkId, file.id());
        size += chunk->uncompressedSize;
    }
    return size;
}

Maybe<void> CheckFileTags(const ManifestIndex& index, const FileHeader& file) {
    // Bit n of the mask stands for tag n + 1, and each round clears the lowest set bit. A mask of
    // binary 101 yields tag 1, becomes 100, yields tag 3 and ends at 0.
    for (uint64_t tags = file.tags(); tags != 0; tags &= tags - 1) {
        const uint32_t tagId = std::countr_zero(tags) + 1;
        if (!index.tags.Find(tagId)) {
            return Corrupt("Invalid tag {tagId} referenced by file {fileId@hex}", tagId, file.id());
        }
    }
    return kSuccess;
}

Maybe<void> CheckFileDirectory(const ManifestIndex& index, const FileHeader& file) {
    // Directory ID 0 is the top of the install and needs no header.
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
        TARN_TRY(CheckFileDirectory(index, *file));
        // Looks at both the size and the chunk list, because outside strict mode the two have not
        // been compared.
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
    // Maps a directory's ID to the number of the walk that first came through it. That number
    // tells a loop from a path already covered.
    std::unordered_map<uint64_t, size_t> visitedByWalk;
    size_t walk = 0;
    for (const DirectoryHeader* start : directories.All()) {
        ++walk;
        // Find must not return null here, so CheckDirectories resolves each parent before it calls
        // this.
        for (uint64_t id = start->parent_id(); id != 0; id = directories.Find(id)->parent_id()) {
            const auto [visit, isFirst] = visitedByWalk.try_emplace(id, walk);
            if (isFirst) continue;
            // Meeting a mark of the same walk means that the walk has come back to where it was.
            // If A lies in B and B in A, the walk from A marks B, then A, and finds B again. A
            // mark of an earlier walk is harmless, since that walk went on without finding a loop.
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
        if (directory->parent_id() != 0 && !directories.Find(directory->parent_id())) {
            return Corrupt("Invalid parent {parentId@hex} referenced by directory {directoryId@hex}",
                           directory->parent_id(), directory->id());
        }
    }
    return CheckDirectoriesReachTheTop(directories);
}

// The header for the install's root adds no component to a path, so CheckPaths gives it no entry.
// One with ID 0 and a name is not the root and does get an entry.
bool IsTopDirectory(const DirectoryHeader& directory) {
    return directory.id() == 0 && ToView(directory.name()).empty();
}

// Takes the directories in body order, but each after its parent, then the files. Parents and the files' directories
// are known to exist, and every directory to reach the top.
Maybe<void> CheckPaths(const ManifestIndex& index) {
    std::vector<ReleaseEntry> entries;
    entries.reserve(index.directories.All().size() + index.files.All().size());
    // Keyed by header and not by ID: outside strict mode two directories may share an ID, and each
    // still needs its entry.
    std::unordered_map<const DirectoryHeader*, size_t> positions;
    // Gives the index of a directory's entry, or kTop for the root. The directory must have its
    // entry by then, or at() throws.
    const auto positionOf = [&](uint64_t directoryId) {
        const DirectoryHeader* directory = directoryId == 0 ? nullptr : index.directories.Find(directoryId);
        return directory && !IsTopDirectory(*directory) ? positions.at(directory) : ReleaseEntry::kTop;
    };
    std::vector<const DirectoryHeader*> unplaced;
    for (const DirectoryHeader* start : index.directories.All()) {
        // Collects the start and those of its ancestors that have no entry yet. This ends only
        // because CheckDirectories has ruled out loops: positions does not change during the
        // climb.
        for (const DirectoryHeader* directory = start;
             directory && !IsTopDirectory(*directory) && !positions.contains(directory);
             directory = directory->parent_id() == 0 ? nullptr : index.directories.Find(directory->parent_id())) {
            unplaced.push_back(directory);
        }
        // Goes from the topmost directory down, so a parent has its index before a child asks for
        // it. If the body lists "b" before its parent "a", the climb collects b, a; then a becomes
        // entry 0 under kTop and b entry 1 under 0. When a's own turn comes, it is already placed.
        for (auto directory = unplaced.rbegin(); directory != unplaced.rend(); ++directory) {
            positions.emplace(*directory, entries.size());
            entries.push_back({positionOf((*directory)->parent_id()), ToView((*directory)->name()), true});
        }
        unplaced.clear();
    }
    // Files come last, when each directory has its index.
    for (const FileHeader* file : index.files.All()) {
        entries.push_back({positionOf(file->directory_id()), ToView(file->name()), false});
    }
    // One fault is enough to reject the manifest, so the search may stop there.
    std::vector<Failure> faults = FindReleasePathFaults(entries, /*limit=*/1);
    if (!faults.empty()) return std::move(faults.front());
    return kSuccess;
}

}  // namespace

Maybe<const ManifestBody*> VerifyManifestBody(const UnpackedManifest& file, const ManifestParseOptions& options) {
    const uint32_t size = file.header.uncompressedSize;
    // Every table takes an offset of its own, unless vectors are shared to make a small body index to a huge one.
    const auto maxTables = std::min<uint32_t>(options.maxTables, size / sizeof(flatbuffers::uoffset_t));
    // A body of 4000 bytes may have at most 1000 tables, however high the options set the limit.
    flatbuffers::Verifier verifier(file.body.get(), size, {.max_depth = options.maxDepth, .max_tables = maxTables});
    if (!VerifyManifestBodyBuffer(verifier)) return Corrupt("Error verifying manifest body");
    // The root points into file.body and is valid only as long as that buffer lives.
    return GetManifestBody(file.body.get());
}

Maybe<void> CheckManifestContents(const ManifestIndex& index, const ManifestParseOptions& options) {
    const bool strict = !options.skipBodyVerification;
    // Even a manifest without files needs one directory header.
    if (index.directories.All().empty()) return Corrupt("Invalid directory count: {count}", 0U);
    if (strict) {
        TARN_TRY(CheckBundles(index.bundles));
        TARN_TRY(CheckTags(index.tags));
        TARN_TRY(CheckKeys(index.keys));
    }
    TARN_TRY(CheckParameterSets(index.parameterSets, strict));
    TARN_TRY(CheckFiles(index, strict));
    // Must come before CheckPaths, which follows parents without testing for loops, and which
    // would take a parent that does not resolve for the top.
    TARN_TRY(CheckDirectories(index.directories, strict));
    return CheckPaths(index);
}

}  // namespace Tarn
