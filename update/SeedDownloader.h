#pragma once

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "download/chunks/ChunkDecompress.h"
#include "update/SeededChunks.h"

namespace Tarn {

struct SeedDownloaderOptions {
    uint64_t maxReadSize = 16 * kMiB;        // of one read from a bundle, unless a single chunk is larger
    uint64_t maxBundleFileSize = 64 * kMiB;  // larger files are ignored
    ThreadCount decompressionThreads;
};

// A chunk source in front of another. It serves what the bundles of a seed directory hold, decompressed and verified,
// and passes on the rest, along with whatever turns out to be unreadable or damaged there.
class SeedDownloader {
public:
    SeedDownloader(const SeedDownloaderOptions& options, PatchLogger logger, PatchFileSystem& fileSystem,
                   std::string seedPath, ChunkSource inner, const CancellationToken* token);

    // A ChunkSource. It reads the bundles on the calling thread; the first call also scans the directory.
    std::vector<ChunkResult> SeedChunks(const ReleaseManifest* manifest, std::span<const uint64_t> chunkIds,
                                        uint8_t group);

private:
    // Chunks that follow each other both in a request and in a bundle, and so take one read.
    struct SeededReadGroup {
        uint64_t bundleId = 0;
        uint64_t offset = 0;
        uint64_t length = 0;
        std::vector<BundleChunkEntry> entries;
    };

    const SeededChunkIndex& GetIndex();
    std::vector<SeededReadGroup> GroupSeededChunks(std::span<const SeededChunk* const> chunks) const;
    Maybe<std::vector<std::string>> ReadSeededBundle(const SeededReadGroup& group) const;
    // One result for each entry; fails when the bundle cannot be read.
    Maybe<std::vector<ChunkResult>> ServeGroup(const ReleaseManifest* manifest, const SeededReadGroup& group);
    void ReportUnreadableGroup(const SeededReadGroup& group, Failure failure) const;

    const SeedDownloaderOptions options_;
    const PatchLogger logger_;
    PatchFileSystem& fileSystem_;
    const std::string seedPath_;
    const ChunkSource inner_;
    const CancellationToken* const token_;
    std::once_flag indexed_;
    SeededChunkIndex index_;
    ChunkDecompress decompressor_;
};

}  // namespace Tarn
