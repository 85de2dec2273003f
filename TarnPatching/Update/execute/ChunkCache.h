#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "TarnPatching/Data/fs/ScopedFile.h"
#include "core/Bytes.h"
#include "core/log/PatchLogger.h"

namespace Tarn {

struct ChunkCacheOptions {
    std::string directory;           // of the cache file; empty for the system's temporary directory
    uint64_t capacity = 128 * kMiB;  // bounds the memory used when there is no cache file; 0 for no bound
};

// Keeps the chunks that one update needs again after their place in the install is gone. They go into a temporary
// file, which is deleted with the cache, or into memory when no file can be created. For one thread at a time.
class ChunkCache {
public:
    ChunkCache(const ChunkCacheOptions& options, PatchLogger logger, PatchFileSystem& fileSystem);
    ~ChunkCache();

    bool Contains(uint64_t chunkId) const { return entries_.contains(chunkId); }

    // Does nothing for a chunk that is there. Fails when the file cannot be written or the memory is used up.
    Maybe<void> AddChunk(uint64_t chunkId, std::string_view data);

    // Fails with CorruptData for a chunk that was never added, or whose size is not the destination's.
    Maybe<void> ReadChunk(uint64_t chunkId, std::span<char> destination) const;

private:
    struct Entry {
        uint64_t offset = 0;  // in the file
        uint64_t size = 0;
        std::string data;  // when there is no file
    };

    const uint64_t capacity_;
    const PatchLogger logger_;
    PatchFileSystem& fileSystem_;
    ScopedFile file_;
    std::string path_;
    uint64_t bytesUsed_ = 0;
    std::unordered_map<uint64_t, Entry> entries_;
};

}  // namespace Tarn
