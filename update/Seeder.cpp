/*
 * Turns the downloads of an update plan into bundle files in a seed directory. CreateSeedingPlan
 * takes the chunk IDs from the plan, drops those already seeded, has PlanSeedBundles cut the rest
 * into bundles, and passes these to WriteBundle, which requests a few bundles ahead and writes
 * them one at a time. The order of a bundle's entries ties the steps together: the bundle ID, the
 * chunk requests and the encoded file all follow it.
 */
#include "update/Seeder.h"

#include <xxhash.h>
#include <zstd.h>

#include <deque>
#include <limits>

#include "data/Path.h"
#include "data/ScopedFile.h"
#include "update/SeededChunks.h"

namespace Tarn {
namespace {

// Enough to keep the connections busy while a bundle is written, without holding a whole release in memory.
constexpr size_t kBundlesInFlight = 4;

// Keeps the order of the entries, which both the bundle ID and the pairing of downloads with
// entries depend on.
std::vector<uint64_t> ListChunkIds(std::span<const BundleChunkEntry> entries) {
    std::vector<uint64_t> chunkIds;
    chunkIds.reserve(entries.size());
    for (const BundleChunkEntry& entry : entries) chunkIds.push_back(entry.id);
    return chunkIds;
}

// The same chunks give the same ID, as long as the zstd version is the same.
uint64_t ComputeBundleId(std::span<const BundleChunkEntry> entries) {
    const std::vector<uint64_t> chunkIds = ListChunkIds(entries);
    const uint32_t zstdVersion = ZSTD_versionNumber();
    const uint8_t zero = 0;
    // Each hash is the seed of the next, so all inputs count. The IDs are hashed in sequence: the
    // same chunks in another order give another bundle ID.
    uint64_t id = XXH64(chunkIds.data(), chunkIds.size() * sizeof(uint64_t), 0);
    id = XXH64(&zstdVersion, sizeof zstdVersion, id);
    return XXH64(&zero, sizeof zero, id);
}

}  // namespace

// The file system is kept by reference and must outlive the seeder.
Seeder::Seeder(const SeederOptions& options, PatchLogger logger, PatchFileSystem& fileSystem,
               ChunkSource downloadChunks)
    : options_(options),
      logger_(std::move(logger)),
      fileSystem_(fileSystem),
      downloadChunks_(std::move(downloadChunks)) {}

Maybe<void> Seeder::CreateSeedingPlan(const SeedRequest& request, const CancellationToken* token) const {
    TARN_TRY(RequireDatabaseAndManifest(request.database, request.manifest));
    const ReleaseManifest& manifest = *request.manifest;

    LogWithFields(logger_, "Creating seeding plan");
    TARN_ASSIGN(
        const std::unique_ptr<UpdatePlan> plan,
        CreateUpdatePlan(options_.planner, *request.database, manifest, request.installTags, request.updateTags),
        "Error creating update plan");
    // Only the plan's downloads matter here; its deletions and file plans are dropped unapplied.
    // The plan is null when the install needs no work, and a plan may also have nothing to
    // download, as when every chunk can be copied from installed files.
    std::vector<uint64_t> chunkIds = plan ? std::move(plan->chunksToDownload) : std::vector<uint64_t>();
    if (!chunkIds.empty()) DropSeededChunks(chunkIds, request.seedPath, token);
    if (chunkIds.empty()) {
        LogWithFields(logger_, "Product seed at {path} is up-to-date", request.seedPath);
        return kSuccess;
    }

    LogWithFields(logger_, "Starting seeding to {path}", request.seedPath);
    TARN_ASSIGN(const std::vector<SeedBundle> bundles, PlanSeedBundles(manifest, chunkIds));
    if (request.patchProgress) {
        uint64_t bytes = 0;
        for (const SeedBundle& bundle : bundles) bytes += BundleDataSize(bundle.entries);
        request.patchProgress(0, bytes, bytes);
    }
    TARN_TRY(WriteBundle(request, bundles, token));
    LogWithFields(logger_, "Seeding to release {releaseId@hex} completed successfully", manifest.GetId());
    return kSuccess;
}

// A directory that can't be searched is no reason to stop: the list then stays whole and every
// chunk is downloaded again. A cancelled search also ends as a warning here, and WriteBundle
// checks the token before it requests anything.
void Seeder::DropSeededChunks(std::vector<uint64_t>& chunkIds, const std::string& seedPath,
                              const CancellationToken* token) const {
    LogWithFields(logger_, "Finding seeded chunks in {path}", seedPath);
    Maybe<SeededChunkIndex> seeded =
        FindSeededChunks(logger_, fileSystem_, seedPath, options_.maxBundleFileSize, token);
    if (seeded) {
        std::erase_if(chunkIds, [&](uint64_t id) { return seeded->contains(id); });
    } else {
        LogFailureWarning(
            logger_, AddFailureContext(seeded.GetFailure(), "Couldn't find seeded chunks in path {path}", seedPath));
    }
}

Maybe<std::vector<Seeder::SeedBundle>> Seeder::PlanSeedBundles(const ReleaseManifest& manifest,
                                                               std::span<const uint64_t> chunkIds) const {
    std::vector<SeedBundle> bundles;
    uint64_t fileSize = 0;
    for (const uint64_t id : chunkIds) {
        // The size is tested before a chunk is added, so a bundle may pass the limit by part of
        // its last chunk: one byte short of 16 MiB, it still takes the next chunk whole. With a
        // bundle size of 0, each bundle holds one chunk. Bundles that outgrow maxBundleFileSize
        // would be ignored by the next run's search.
        if (bundles.empty() || fileSize >= options_.bundleSize) {
            bundles.emplace_back();
            fileSize = kBundleFooterSize;
        }
        // Relies on the IDs coming from a plan for this same manifest, since the result is
        // dereferenced unchecked.
        const ManifestChunk& chunk = *manifest.FindChunk(id);
        bundles.back().entries.push_back({id, chunk.uncompressedSize, chunk.compressedSize});
        // With a bundle size near the top of the range, the running size could otherwise wrap and start over.
        const uint64_t entrySize = uint64_t{chunk.compressedSize} + kBundleEntrySize;
        // Subtracting from the maximum keeps the test itself from wrapping.
        if (entrySize > std::numeric_limits<uint64_t>::max() - fileSize) {
            return Failure(FailureCode::InvalidArgument, "Bundle size too large");
        }
        fileSize += entrySize;
    }
    for (SeedBundle& bundle : bundles) bundle.id = ComputeBundleId(bundle.entries);
    return bundles;
}

Maybe<void> Seeder::WriteBundle(const SeedRequest& request, std::span<const SeedBundle> bundles,
                                const CancellationToken* token) const {
    TARN_TRY(
        RetryWithBackoff(options_.retryPolicy, token, [&] { return fileSystem_.CreateDirectories(request.seedPath); }),
        "Error creating seed directory");

    std::deque<std::vector<ChunkResult>> inFlight;
    auto unrequested = bundles.begin();
    for (const SeedBundle& bundle : bundles) {
        TARN_TRY(CheckCancelled(token));
        // Tops up the window, so that the front of the queue belongs to the bundle about to be
        // written. The first round requests bundles 0 to 3; once bundle 0 is written and popped,
        // the second requests bundle 4. Popping also lets go of this queue's hold on the written
        // chunks.
        for (; unrequested != bundles.end() && inFlight.size() < kBundlesInFlight; ++unrequested) {
            TARN_ASSIGN(inFlight.emplace_back(),
                        RequestChunks(downloadChunks_, request.manifest, ListChunkIds(unrequested->entries)));
        }
        const std::string path = JoinPath(request.seedPath, BundleFileName(bundle.id));
        TARN_TRY(WriteBundleFile(path, bundle, inFlight.front(), token), "Error writing bundle {filename}", path);
        inFlight.pop_front();
    }
    return kSuccess;
}

Maybe<void> Seeder::WriteBundleFile(const std::string& path, const SeedBundle& bundle,
                                    std::span<const ChunkResult> downloads, const CancellationToken* token) const {
    std::vector<std::string> chunks;
    chunks.reserve(downloads.size());
    // Waits in entry order, so each chunk lands at the index of its entry whichever download ends
    // first. One failed download ends the call before the disk is touched.
    for (const ChunkResult& download : downloads) {
        TARN_ASSIGN(const Buffer chunk, download.Wait(token), "Error downloading chunk");
        chunks.emplace_back(chunk.View());
    }
    TARN_ASSIGN(const std::string bytes, EncodeBundle(bundle.id, bundle.entries, chunks));

    const auto retry = [&](auto operation) { return RetryWithBackoff(options_.retryPolicy, token, operation); };
    // The name follows from the chunks, so a bundle that an earlier run left here but the search
    // could not use may have this very path.
    TARN_TRY(retry([&] { return fileSystem_.DeletePath(path); }), "Error deleting file");
    TARN_ASSIGN(const ScopedFile file, retry([&] { return ScopedFile::OpenForWrite(fileSystem_, path); }),
                "Error creating file");
    TARN_TRY(file.WriteAt(0, bytes));
    LogStructuredEvent(logger_, "seeder.bundle_written",
                       "Wrote {chunks} chunks totalling {size} bytes to seeded bundle {bundleId@hex}", chunks.size(),
                       BundleDataSize(bundle.entries), bundle.id);
    return kSuccess;
}

}  // namespace Tarn
