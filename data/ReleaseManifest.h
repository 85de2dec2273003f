// Entry header.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Maybe.h"
#include "data/ManifestFile.h"
#include "data/ManifestIndex.h"

namespace Tarn {

class PatchFileSystem;

// The description of one release: its files, their chunks, and the bundles that hold those. The tables and their
// fields are in ManifestBody.fbs; read strings and key bytes through ToView.
//
// It never changes, so any number of threads may query it. Results point into it and live as long as it does. Whatever
// the options, a manifest that loaded has a parameter set 0, every directory, chunk, key and parameter set that it
// refers to exists, and every path stays inside the install.
class ReleaseManifest {
public:
    // The manifest ID, which is also the release ID.
    uint64_t GetId() const { return file_.header.manifestId; }
    // The version of parameter set 0: the hash type of every chunk ID.
    uint8_t GetChunkingVersion() const { return FindChunkingParameterSet(0)->version(); }

    // In body order.
    std::span<const BundleHeader* const> GetBundles() const { return index_.bundles.All(); }
    std::span<const FileHeader* const> GetFiles() const { return index_.files.All(); }
    std::span<const DirectoryHeader* const> GetDirectories() const { return index_.directories.All(); }
    std::span<const TagHeader* const> GetTags() const { return index_.tags.All(); }

    // Binary searches; null for an unknown ID.
    const BundleHeader* FindBundle(uint64_t id) const { return index_.bundles.Find(id); }
    const ManifestChunk* FindChunk(uint64_t id) const { return FindById(index_.chunks, id); }
    const BundleHeader* FindChunkBundle(uint64_t chunkId) const;
    const FileHeader* FindFile(uint64_t id) const { return index_.files.Find(id); }
    const DirectoryHeader* FindDirectory(uint64_t id) const { return index_.directories.Find(id); }
    const KeyHeader* FindKey(uint16_t id) const { return index_.keys.Find(id); }
    const ChunkingParameterSetHeader* FindChunkingParameterSet(uint16_t id) const {
        return index_.parameterSets.Find(id);
    }

    // The index in GetBundles of a bundle that exists.
    size_t GetBundlePosition(uint64_t bundleId) const { return index_.bundles.PositionOf(bundleId); }

    // In file order, none of them null; empty for an unknown ID.
    std::vector<const ManifestChunk*> GetFileChunks(uint64_t fileId) const;
    std::vector<const ManifestChunk*> GetFileChunks(const FileHeader& file) const;

    // Relative to the install root, with "/" between the components; empty for an unknown ID.
    std::string GetDirectoryPath(uint64_t directoryId) const;
    std::string GetFilePath(uint64_t fileId) const;
    std::string GetFilePath(const FileHeader& file) const;

private:
    friend Maybe<std::unique_ptr<ReleaseManifest>> LoadReleaseManifestFromMemory(const ManifestParseOptions& options,
                                                                                 std::string_view file);
    ReleaseManifest(UnpackedManifest file, ManifestIndex index) : file_(std::move(file)), index_(std::move(index)) {}

    UnpackedManifest file_;
    ManifestIndex index_;
};

// Keeps nothing of the given bytes. Fails with CorruptData, or with InvalidArgument for a null view.
Maybe<std::unique_ptr<ReleaseManifest>> LoadReleaseManifestFromMemory(const ManifestParseOptions& options,
                                                                      std::string_view file);

// The same for a file, whose size the options' maximum bounds too. File system failures keep their codes.
Maybe<std::unique_ptr<ReleaseManifest>> LoadReleaseManifestFile(PatchFileSystem& fileSystem,
                                                                const ManifestParseOptions& options,
                                                                const std::string& path);

// The hash type of the manifest's chunk IDs. Fails with InvalidArgument for a null manifest or a type that is too new.
Maybe<uint8_t> GetChunkHashType(const ReleaseManifest* manifest);

// The path IDs (PathId.h) of a file and of a directory.
uint64_t HashManifestFilePath(const ReleaseManifest& manifest, const FileHeader& file);
uint64_t HashManifestDirectoryPath(const ReleaseManifest& manifest, uint64_t directoryId);

// Whether the file belongs to a selection of tags.
bool FileHeaderMatchesTags(const FileHeader& file, uint64_t tagMask);

}  // namespace Tarn
