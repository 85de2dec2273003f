// A seed directory holds bundle files, from which an install can take chunks in place of the CDN.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/PatchLogger.h"
#include "data/Bundle.h"
#include "data/PatchFileSystem.h"

namespace Tarn {

struct SeededChunk {
    uint64_t bundleId = 0;
    BundleChunkEntry entry;
    uint64_t offset = 0;  // of its compressed bytes in the bundle file
};

// By chunk ID. Of several bundles that hold a chunk, the first one listed serves it.
using SeededChunkIndex = std::unordered_map<uint64_t, SeededChunk>;

// Reads the chunk tables of the directory's bundles. A missing directory is empty, and a bundle that cannot be read is
// skipped with a warning. Fails when the directory cannot be listed, and with Cancelled.
Maybe<SeededChunkIndex> FindSeededChunks(const PatchLogger& logger, PatchFileSystem& fileSystem,
                                         const std::string& seedPath, uint64_t maxBundleFileSize,
                                         const CancellationToken* token);

}  // namespace Tarn
