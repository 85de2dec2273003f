// What the steps of an update ask about the files of a release.
#pragma once

#include <cstdint>
#include <string>

#include "core/CancellationToken.h"
#include "data/PatchDatabase.h"
#include "data/PatchFileSystem.h"
#include "data/ReleaseManifest.h"
#include "update/UpdateEngine.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn {

// Names that the release has no tag for are ignored.
uint64_t TagNamesToMask(const ReleaseManifest& manifest, const TagNames& names);

inline bool IsSymlink(const FileHeader& file) { return !ToView(file.symlink()).empty(); }

ChunkingParameters GetChunkingParameters(const ReleaseManifest& manifest, const FileHeader& file);

// Notes in a row how the release cuts the file, and tests whether a row says so.
void RecordChunking(FileRecord& row, const ReleaseManifest& manifest, const FileHeader& file);
bool HasChunkingOf(const FileRecord& row, const ReleaseManifest& manifest, const FileHeader& file);

// A folder may stand where the release has a file, as when a folder of one release is a file of the next. The paths are
// relative to the install root. Passes when no folder is at the path, or when the folder holds only folders, at any
// depth; fails naming the first entry that is no folder: a file that no release has, since an update deletes the
// release's own first, or a link. Fails with Cancelled once the token is set.
Maybe<void> CheckFolderAtFile(PatchFileSystem& fileSystem, const std::string& installRoot, const std::string& path,
                              const CancellationToken* token);
// After that check, deletes the folder and the folders in it, deepest first.
Maybe<void> RemoveFolderAtFile(PatchFileSystem& fileSystem, const std::string& installRoot, const std::string& path,
                               const CancellationToken* token);
// The same for a folder that the release no longer has, which stays with all in it when it holds anything but folders.
Maybe<void> RemoveEmptyFolders(PatchFileSystem& fileSystem, const std::string& installRoot, const std::string& path,
                               const CancellationToken* token);

// The argument check of every request. Fails with InvalidArgument.
Maybe<void> RequireDatabaseAndManifest(const PatchDatabase* database, const ReleaseManifest* manifest);

}  // namespace Tarn
