/*
 * Scans the top level of a seed directory and maps chunks to the bundle and offset that hold them.
 * FindSeededChunks picks files by extension, size and hexadecimal name, and hands them one by one
 * to IndexBundle, which adds to the single index they share. The chunks' own bytes are not checked
 * here.
 */
#include "update/SeededChunks.h"

#include "core/Strings.h"
#include "data/ChunkId.h"
#include "data/Path.h"
#include "data/ScopedFile.h"

namespace Tarn {
namespace {

Maybe<void> IndexBundle(PatchFileSystem& fileSystem, const std::string& path, uint64_t size, uint64_t bundleId,
                        SeededChunkIndex& index) {
    TARN_ASSIGN(const ScopedFile file, ScopedFile::OpenForRead(fileSystem, path), "Error opening bundle {filename}",
                path);
    // The table is read in full before the first entry is indexed, so a bundle that fails here
    // adds nothing.
    Maybe<std::vector<BundleChunkEntry>> entries = ReadBundleIndex(fileSystem, file.Handle(), size);
    if (!entries) {
        return AddFailureContext(entries.GetFailure().WithCode(FailureCode::CorruptData),
                                 "Error reading bundle {filename}", path);
    }
    uint64_t offset = 0;
    // Chunks lie back to back from the start of the file, so the offset must also move past an
    // entry too large to index: with compressed sizes 100, 50 and 70, the third starts at 150 even
    // when the second is left out.
    for (const BundleChunkEntry& entry : *entries) {
        if (entry.compressedSize <= kMaxCompressedChunkSize && entry.uncompressedSize <= kMaxChunkSize) {
            index.try_emplace(entry.id, SeededChunk{bundleId, entry, offset});
        }
        offset += entry.compressedSize;
    }
    return kSuccess;
}

}  // namespace

Maybe<SeededChunkIndex> FindSeededChunks(const PatchLogger& logger, PatchFileSystem& fileSystem,
                                         const std::string& seedPath, uint64_t maxBundleFileSize,
                                         const CancellationToken* token) {
    SeededChunkIndex index;
    // A check that fails counts as a missing directory too.
    if (!fileSystem.PathExists(seedPath).ValueOr(false)) return index;
    TARN_ASSIGN(const std::vector<DirectoryEntry> entries,
                fileSystem.ListDirectoryEntries(seedPath, /*includeDirectories=*/false, /*recursive=*/false, token),
                "Error listing directory");

    for (const DirectoryEntry& entry : entries) {
        const uint64_t size = entry.attributes.size;
        if (!entry.path.ends_with(kBundleExtension) || size < kBundleFooterSize || size > maxBundleFileSize) continue;
        const Maybe<uint64_t> bundleId = ParseUnsignedInteger(GetFileStem(entry.path), 16);
        if (!bundleId) continue;
        TARN_TRY(CheckCancelled(token));
        const Maybe<void> indexed = IndexBundle(fileSystem, JoinPath(seedPath, entry.path), size, *bundleId, index);
        if (!indexed) LogFailureWarning(logger, indexed.GetFailure());
    }
    return index;
}

}  // namespace Tarn
