// What the steps of an update ask about the files of a release.
#pragma once

#include <cstdint>

#include "data/PatchDatabase.h"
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

// The argument check of every request. Fails with InvalidArgument.
Maybe<void> RequireDatabaseAndManifest(const PatchDatabase* database, const ReleaseManifest* manifest);

}  // namespace Tarn
