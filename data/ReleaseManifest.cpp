/*
 * Loads a release manifest and answers queries that take more than one lookup. Loading unpacks the
 * file, verifies the body, indexes it and checks its contents, in that order, and a
 * ReleaseManifest exists only once all four have succeeded. The queries lean on this: they follow
 * references inside the manifest without null checks, and test only the IDs that a caller passes
 * in.
 */
#include "data/ReleaseManifest.h"

#include <limits>

#include "data/ChunkId.h"
#include "data/ManifestChecks.h"
#include "data/PathId.h"
#include "data/ScopedFile.h"

namespace Tarn {
namespace {

// A loop, because a manifest may nest directories deeper than any stack.
std::string BuildPath(const ReleaseManifest& manifest, uint64_t parentId, std::string_view name) {
    std::vector<std::string_view> parents;
    // Collects names from the innermost directory outwards until parent ID 0, the install root,
    // then appends them in reverse: for "c" in "b" in "a" it gathers "b", "a" and builds "a/b/c".
    while (parentId != 0) {
        const DirectoryHeader* parent = manifest.FindDirectory(parentId);
        parents.push_back(ToView(parent->name()));
        parentId = parent->parent_id();
    }
    std::string path;
    for (auto parent = parents.rbegin(); parent != parents.rend(); ++parent) path.append(*parent).push_back('/');
    path += name;
    return path;
}

}  // namespace

const BundleHeader* ReleaseManifest::FindChunkBundle(uint64_t chunkId) const {
    const ManifestChunk* chunk = FindChunk(chunkId);
    return chunk ? FindBundle(chunk->bundleId) : nullptr;
}

std::vector<const ManifestChunk*> ReleaseManifest::GetFileChunks(uint64_t fileId) const {
    const FileHeader* file = FindFile(fileId);
    return file ? GetFileChunks(*file) : std::vector<const ManifestChunk*>();
}

std::vector<const ManifestChunk*> ReleaseManifest::GetFileChunks(const FileHeader& file) const {
    const std::vector<uint64_t> ids = GetChunkIds(file);
    std::vector<const ManifestChunk*> chunks;
    chunks.reserve(ids.size());
    // An ID that occurs twice in the file gives the same pointer twice, so positions match those
    // in ids.
    for (const uint64_t id : ids) chunks.push_back(FindChunk(id));
    return chunks;
}

std::string ReleaseManifest::GetDirectoryPath(uint64_t directoryId) const {
    const DirectoryHeader* directory = FindDirectory(directoryId);
    return directory ? BuildPath(*this, directory->parent_id(), ToView(directory->name())) : "";
}

std::string ReleaseManifest::GetFilePath(uint64_t fileId) const {
    const FileHeader* file = FindFile(fileId);
    return file ? GetFilePath(*file) : "";
}

std::string ReleaseManifest::GetFilePath(const FileHeader& file) const {
    return BuildPath(*this, file.directory_id(), ToView(file.name()));
}

Maybe<std::unique_ptr<ReleaseManifest>> LoadReleaseManifestFromMemory(const ManifestParseOptions& options,
                                                                      std::string_view file) {
    // Only a null view is refused here; an empty one with a valid pointer goes on to
    // UnpackManifestFile.
    if (!file.data()) return Failure(FailureCode::InvalidArgument, "Argument data can't be null");
    TARN_ASSIGN(UnpackedManifest unpacked, UnpackManifestFile(options, file));
    TARN_ASSIGN(const ManifestBody* body, VerifyManifestBody(unpacked, options));
    ManifestIndex index = IndexManifestBody(*body);
    TARN_TRY(CheckManifestContents(index, options));
    // The index points into the unpacked bytes, so both move into the manifest together, and
    // moving an UnpackedManifest must leave its bytes where they are. The constructor is private,
    // which rules out make_unique.
    return std::unique_ptr<ReleaseManifest>(new ReleaseManifest(std::move(unpacked), std::move(index)));
}

Maybe<std::unique_ptr<ReleaseManifest>> LoadReleaseManifestFile(PatchFileSystem& fileSystem,
                                                                const ManifestParseOptions& options,
                                                                const std::string& path) {
    TARN_ASSIGN(const ScopedFile file, ScopedFile::OpenForRead(fileSystem, path), "Error opening file");
    TARN_ASSIGN(const uint64_t size, file.GetSize(), "Error getting file size");
    // Checked before the buffer is allocated. A maximum of 0 lifts only the options' bound: a file
    // of 4294967295 bytes may still pass, one of 4294967296 never does. The second bound also
    // makes the cast to size_t lossless where that has 32 bits.
    if ((options.maxUncompressedSize != 0 && size > options.maxUncompressedSize) ||
        size > std::numeric_limits<uint32_t>::max()) {
        return MakeFailure(FailureCode::CorruptData, "Manifest file too large at {size} bytes", size);
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    TARN_TRY(file.ReadAt(0, bytes), "Error reading file data");
    TARN_ASSIGN(auto manifest, LoadReleaseManifestFromMemory(options, bytes), "Error reading manifest");
    return manifest;
}

Maybe<uint8_t> GetChunkHashType(const ReleaseManifest* manifest) {
    if (!manifest) return Failure(FailureCode::InvalidArgument, "Argument manifest can't be null");
    const uint8_t version = manifest->GetChunkingVersion();
    // Loading doesn't guarantee a hash type that is known here, so callers get a failure instead
    // of a number that they can't use.
    if (version > kLatestChunkingVersion) {
        return MakeFailure(FailureCode::InvalidArgument, "Invalid chunking version {version}", version);
    }
    return version;
}

uint64_t HashManifestFilePath(const ReleaseManifest& manifest, const FileHeader& file) {
    return PathIdHash(manifest.GetFilePath(file));
}

uint64_t HashManifestDirectoryPath(const ReleaseManifest& manifest, uint64_t directoryId) {
    return PathIdHash(manifest.GetDirectoryPath(directoryId));
}

// With exact tags the sets must be equal; otherwise one shared tag is enough, and a file without
// tags belongs to every selection. For tags 0b011 and the mask 0b001, an exact file doesn't match
// and any other does. An exact file without tags matches only the mask 0.
bool FileHeaderMatchesTags(const FileHeader& file, uint64_t tagMask) {
    if (file.exact_tags() != 0) return file.tags() == tagMask;
    return file.tags() == 0 || (file.tags() & tagMask) != 0;
}

}  // namespace Tarn
