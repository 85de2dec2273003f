/*
 * Compresses source chunks in parallel and packs them into bundles in the CDN folder. WriteBundles
 * cuts the chunks into rounds and each round into batches, CompressBatch reads, checks and
 * compresses one batch, and a single BundlePacker gathers the frames and writes the bundles. The
 * packer lives across rounds, so a bundle may hold chunks of two rounds. The first failure ends
 * the work, and bundles written by then stay.
 */
#include "tools/publish/BundleWriter.h"

#include <xxhash.h>

#include "data/ChunkId.h"
#include "tools/publish/CdnFolder.h"
#include "tools/publish/Compressor.h"
#include "tools/publish/Parallel.h"

namespace Tarn::Publish {
namespace {

// A batch is one thread's job, and a round is what memory holds at once.
constexpr uint64_t kBatchSize = kMiB;
constexpr uint64_t kRoundSize = 64 * kMiB;

using ChunkRun = std::span<const SourceChunk>;

// Each run ends with the chunk that brings it to the size.
std::vector<ChunkRun> SplitIntoRuns(ChunkRun chunks, uint64_t runSize) {
    std::vector<ChunkRun> runs;
    while (!chunks.empty()) {
        size_t count = 0;
        // With a run size of 1 MiB, chunks of 600, 600 and 300 KiB make a run of two (1200 KiB)
        // and a run of one. The size must be above zero, or the count would stay 0 and the outer
        // loop would never end.
        for (uint64_t size = 0; size < runSize && count < chunks.size(); ++count) size += chunks[count].size;
        runs.push_back(chunks.first(count));
        chunks = chunks.subspan(count);
    }
    return runs;
}

struct CompressedChunk {
    BundleChunkEntry entry;
    std::string frame;
};

Maybe<std::vector<CompressedChunk>> CompressBatch(PatchFileSystem& fileSystem, ChunkRun batch, uint8_t hashType) {
    std::vector<CompressedChunk> compressed;
    Compressor compressor;
    const SourceFile* file = nullptr;
    ReadAt read;
    std::string bytes;
    for (const SourceChunk& chunk : batch) {
        // A file is opened only when it differs from the previous chunk's, so neighbouring chunks
        // of one file share a reader. Each batch starts from null and opens its own.
        if (std::exchange(file, chunk.file) != chunk.file) {
            TARN_ASSIGN(read, OpenSourceFile(fileSystem, *file), "Error opening {path}", file->path);
        }
        bytes.resize(chunk.size);
        TARN_TRY(read(chunk.offset, bytes), "Error reading {path}", file->path);
        // The id was set before this read, so hashing the bytes again keeps changed content from
        // being published under the old id.
        if (ChunkIdHash(bytes, hashType) != chunk.id) {
            return MakeFailure(FailureCode::CorruptData, "{path} changed while it was being published", file->path);
        }
        TARN_ASSIGN(std::string frame, compressor.Compress(bytes));
        // Braces evaluate from left to right, so the frame's size is taken before the frame is
        // moved away.
        compressed.push_back({{chunk.id, chunk.size, static_cast<uint32_t>(frame.size())}, std::move(frame)});
    }
    return compressed;
}

// Collects chunks and writes a bundle whenever there are enough.
class BundlePacker {
public:
    BundlePacker(PatchFileSystem& fileSystem, const PublishOptions& options)
        : cdn_(fileSystem, options.cdnDirectory), bundleSize_(options.bundleSize) {}

    Maybe<void> Add(CompressedChunk chunk) {
        size_ += chunk.frame.size();
        entries_.push_back(chunk.entry);
        frames_.push_back(std::move(chunk.frame));
        // The size counts compressed bytes and is tested after adding, so a bundle can exceed the
        // limit by part of its last chunk.
        return size_ >= bundleSize_ ? WriteBundle() : kSuccess;
    }

    Maybe<std::vector<ManifestDescription::Bundle>> Finish() {
        // What remains makes a last, smaller bundle; without any chunks, none is written.
        if (!entries_.empty()) TARN_TRY(WriteBundle());
        return std::move(written_);
    }

private:
    Maybe<void> WriteBundle() {
        // Named after its table, so that a cached copy of the name always has the same chunks at the same offsets.
        const uint64_t id = XXH64(entries_.data(), entries_.size() * sizeof(BundleChunkEntry), 0);
        TARN_ASSIGN(const std::string file, EncodeBundle(id, entries_, frames_));
        TARN_TRY(cdn_.Write(cdn_.BundlePath(id), file));
        // Hands the table to the result and leaves an empty one for the next bundle, so it has to
        // come after the hash and the encoding that use it.
        written_.push_back({id, std::exchange(entries_, {})});
        frames_.clear();
        size_ = 0;
        return kSuccess;
    }

    const CdnFolder cdn_;
    const uint64_t bundleSize_;
    std::vector<BundleChunkEntry> entries_;
    std::vector<std::string> frames_;
    uint64_t size_ = 0;
    std::vector<ManifestDescription::Bundle> written_;
};

}  // namespace

Maybe<std::vector<ManifestDescription::Bundle>> WriteBundles(PatchFileSystem& fileSystem,
                                                             std::span<const SourceChunk> chunks,
                                                             const PublishOptions& options) {
    const auto compress = [&](ChunkRun batch) { return CompressBatch(fileSystem, batch, options.chunking.version); };
    BundlePacker packer(fileSystem, options);
    for (const ChunkRun round : SplitIntoRuns(chunks, kRoundSize)) {
        const std::vector<ChunkRun> batches = SplitIntoRuns(round, kBatchSize);
        TARN_ASSIGN(auto compressed, MapInParallel(std::span(batches), compress));
        // Packing runs on this thread alone, so the packer needs no lock.
        for (std::vector<CompressedChunk>& batch : compressed) {
            for (CompressedChunk& chunk : batch) TARN_TRY(packer.Add(std::move(chunk)));
        }
    }
    return packer.Finish();
}

}  // namespace Tarn::Publish
