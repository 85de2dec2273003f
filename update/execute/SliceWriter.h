#pragma once

#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "download/chunks/ChunkHasher.h"
#include "update/execute/DownloadQueue.h"

namespace Tarn {

// Assembles one slice at a time in memory, from the install's files, the cache and downloads, and writes it.
class SliceWriter {
public:
    SliceWriter(const ExecutionState& state, DownloadQueue& downloads);

    // On success the range holds the slice and the database its chunks.
    Maybe<void> ProcessSlice(const InstallFile& target, const SlicePlan& slice);

private:
    Maybe<std::span<char>> ReserveBuffer(uint64_t length);
    Maybe<void> FillSlice(const InstallFile& target, const SlicePlan& slice, std::span<char> buffer);
    Maybe<void> CommitSlice(const InstallFile& target, const SlicePlan& slice, std::string_view bytes);

    Maybe<void> ReadExistingChunks(const InstallFile& target, ChunkLocation source, std::span<const SliceChunk> run,
                                   std::span<char> destination);
    Maybe<const InstallFile*> OpenSourceFile(uint64_t pathId);
    Maybe<void> ReadCachedOrDownloadedChunk(const ManifestChunk& chunk, std::span<char> destination);
    void SubmitForHashing(std::span<const SliceChunk> run, std::span<const char> bytes);
    Maybe<void> CacheChunksNeededAgain(std::span<const SliceChunk> run, std::span<const char> bytes);

    const ExecutionState& state_;
    DownloadQueue& downloads_;
    std::unordered_map<uint64_t, InstallFile> sourceFiles_;  // by path ID; open until the slice ends
    std::unique_ptr<char[]> buffer_;
    uint64_t bufferSize_ = 0;
    ChunkHasher hasher_;  // reads the buffer
};

}  // namespace Tarn
