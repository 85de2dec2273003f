#include "update/SeedDownloader.h"

#include "core/Clock.h"
#include "data/Path.h"
#include "data/ScopedFile.h"

namespace Tarn {

SeedDownloader::SeedDownloader(const SeedDownloaderOptions& options, PatchLogger logger, PatchFileSystem& fileSystem,
                               std::string seedPath, ChunkSource inner, const CancellationToken* token)
    : options_(options),
      logger_(std::move(logger)),
      fileSystem_(fileSystem),
      seedPath_(std::move(seedPath)),
      inner_(std::move(inner)),
      token_(token),
      decompressor_(options.decompressionThreads, inner_) {}

std::vector<ChunkResult> SeedDownloader::SeedChunks(const ReleaseManifest* manifest, std::span<const uint64_t> chunkIds,
                                                    uint8_t group) {
    std::vector<ChunkResult> results(chunkIds.size());
    const auto askInner = [&](const std::vector<size_t>& positions) {
        if (positions.empty()) return;
        std::vector<uint64_t> ids;
        ids.reserve(positions.size());
        for (const size_t position : positions) ids.push_back(chunkIds[position]);
        std::vector<ChunkResult> answers = inner_(manifest, ids, group);
        for (size_t i = 0; i < positions.size(); ++i) results[positions[i]] = std::move(answers[i]);
    };

    const SeededChunkIndex& index = GetIndex();
    std::vector<const SeededChunk*> seeded;
    std::vector<size_t> seededPositions;
    std::vector<size_t> otherPositions;
    for (size_t position = 0; position < chunkIds.size(); ++position) {
        if (const auto found = index.find(chunkIds[position]); found != index.end()) {
            seeded.push_back(&found->second);
            seededPositions.push_back(position);
        } else {
            otherPositions.push_back(position);
        }
    }
    askInner(otherPositions);  // first, so that the network works while the disk does

    std::vector<size_t> unreadablePositions;
    auto position = seededPositions.begin();
    for (const SeededReadGroup& readGroup : GroupSeededChunks(seeded)) {
        Maybe<std::vector<ChunkResult>> served = ServeGroup(manifest, readGroup);
        if (served) {
            for (ChunkResult& result : *served) results[*position++] = std::move(result);
        } else {
            ReportUnreadableGroup(readGroup, std::move(served).GetFailure());
            for (size_t i = 0; i < readGroup.entries.size(); ++i) unreadablePositions.push_back(*position++);
        }
    }
    askInner(unreadablePositions);
    return results;
}

const SeededChunkIndex& SeedDownloader::GetIndex() {
    std::call_once(indexed_, [this] {
        Maybe<SeededChunkIndex> found =
            FindSeededChunks(logger_, fileSystem_, seedPath_, options_.maxBundleFileSize, token_);
        if (!found) {
            LogFailureWarning(logger_, AddFailureContext(found.GetFailure(),
                                                         "Error finding seeded chunks in path {path}", seedPath_));
        }
        index_ = std::move(found).ValueOr();
    });
    return index_;
}

std::vector<SeedDownloader::SeededReadGroup> SeedDownloader::GroupSeededChunks(
    std::span<const SeededChunk* const> chunks) const {
    const auto continues = [this](const SeededReadGroup& group, const SeededChunk& chunk) {
        return chunk.bundleId == group.bundleId && chunk.offset == group.offset + group.length &&
               group.length + chunk.entry.compressedSize <= options_.maxReadSize;
    };
    std::vector<SeededReadGroup> groups;
    for (const SeededChunk* chunk : chunks) {
        if (groups.empty() || !continues(groups.back(), *chunk)) groups.push_back({chunk->bundleId, chunk->offset});
        groups.back().entries.push_back(chunk->entry);
        groups.back().length += chunk->entry.compressedSize;
    }
    return groups;
}

Maybe<std::vector<std::string>> SeedDownloader::ReadSeededBundle(const SeededReadGroup& group) const {
    const std::string path = JoinPath(seedPath_, BundleFileName(group.bundleId));
    TARN_ASSIGN(const ScopedFile file, ScopedFile::OpenForRead(fileSystem_, path), "Error opening bundle {filename}",
                path);
    const SteadyTime start = SteadyNow();
    TARN_ASSIGN(std::vector<std::string> chunks,
                ReadBundleChunks(fileSystem_, file.Handle(), group.offset, group.entries));
    LogStructuredEvent(logger_, LogLevel::Okay, 1, "seed_downloader.seeded_read_completed", {},
                       "Read {chunks} chunks totalling {size} bytes from file {filename} after {duration:.3f} secs",
                       chunks.size(), group.length, path, SecondsSince(start));
    return chunks;
}

Maybe<std::vector<ChunkResult>> SeedDownloader::ServeGroup(const ReleaseManifest* manifest,
                                                           const SeededReadGroup& group) {
    if (IsCancelled(token_)) {
        std::vector<ChunkResult> results(group.entries.size());
        for (const ChunkResult& result : results) result.SetFailure(MakeCancelledFailure());
        return results;
    }
    TARN_ASSIGN(std::vector<std::string> chunks, ReadSeededBundle(group));
    std::vector<ChunkDecompressJob> jobs;
    jobs.reserve(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        jobs.push_back({manifest, group.entries[i].id, group.entries[i].uncompressedSize, std::move(chunks[i])});
    }
    return decompressor_.Submit(std::move(jobs));
}

void SeedDownloader::ReportUnreadableGroup(const SeededReadGroup& group, Failure failure) const {
    LogFailureWarning(
        logger_, AddFailureContext(failure, "Error reading {chunks} chunks from local seeded bundle {bundleId@hex}",
                                   group.entries.size(), group.bundleId));
    for (const BundleChunkEntry& entry : group.entries) {
        LogStructuredEvent(logger_, "seed_downloader.chunk_download_retried",
                           "Downloading {size}-byte chunk {chunkId@hex}", entry.compressedSize, entry.id);
    }
}

}  // namespace Tarn
