#pragma once

#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "download/chunks/ChunkHasher.h"
#include "update/execute/DownloadQueue.h"

namespace Tarn {

// Assembles one slice at a time in memory, from the install's files, the cache and downloads, and writes it. Downloaded
// chunks are written from the downloader's own buffers; only the bytes read from files and the cache need one here.
class SliceWriter {
public:
    SliceWriter(const ExecutionState& state, DownloadQueue& downloads);

    // On success the range holds the slice and the database its chunks.
    Maybe<void> ProcessSlice(const InstallFile& target, const SlicePlan& slice);

private:
    Maybe<void> CheckSliceSize(uint64_t length) const;
    uint64_t BytesToRead(const SlicePlan& slice) const;
    Maybe<std::span<char>> ReserveBuffer(uint64_t size);
    Maybe<void> FillSlice(const InstallFile& target, const SlicePlan& slice, std::span<char> buffer);
    Maybe<void> CommitSlice(const InstallFile& target, const SlicePlan& slice);
    void AddPiece(std::string_view bytes);

    Maybe<void> ReadExistingChunks(const InstallFile& target, ChunkLocation source, std::span<const SliceChunk> run,
                                   std::span<char> destination);
    Maybe<const InstallFile*> OpenSourceFile(uint64_t pathId);
    Maybe<std::string_view> ReadCachedChunk(const ManifestChunk& chunk, std::span<char> destination);
    void SubmitForHashing(std::span<const SliceChunk> run, std::string_view bytes);
    Maybe<void> CacheChunksNeededAgain(std::span<const SliceChunk> run, std::string_view bytes);

    const ExecutionState& state_;
    DownloadQueue& downloads_;
    std::unordered_map<uint64_t, InstallFile> sourceFiles_;  // by path ID; open until the slice ends
    std::unique_ptr<char[]> buffer_;                         // for the chunks read from files and the cache
    uint64_t bufferSize_ = 0;
    std::vector<Buffer> downloaded_;        // the slice's downloaded chunks, held until it is written
    std::vector<std::string_view> pieces_;  // the slice's bytes in order, in the buffer and in downloaded chunks
    ChunkHasher hasher_;                    // reads the buffer
};

}  // namespace Tarn
