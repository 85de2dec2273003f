// The chunk cache file: an 8-byte magic, then one record per chunk, back to back, each written with one write:
//
//   u64 chunk ID | u32 size | size bytes        (little-endian)
//
// A run that ends early, however it ends, loses at most the record that it was writing: the next one reads every
// record that is whole and writes over the rest. No record has chunk ID 0 or size 0, so such a header ends the records:
// it is the zeros that a file cut short while growing, or a sparse one, holds. The same ID may have several records,
// when an earlier one failed its check. Nothing in the file is trusted until its bytes hash to its ID. The file is
// compacted into a draft beside it, which then takes its name, so that a run that ends meanwhile leaves one whole file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Bytes.h"
#include "core/CancellationToken.h"
#include "core/PatchLogger.h"
#include "data/ScopedFile.h"
#include "update/UpdatePlanner.h"

namespace Tarn {

struct ChunkCacheOptions {
    std::string directory;           // of a temporary cache file; empty for the system's temporary directory
    uint64_t capacity = 128 * kMiB;  // bounds the memory used when there is no cache file; 0 for no bound
};

// Where the cache of the install with this patch database lives.
std::string ChunkCachePathOf(const std::string& databasePath);
// Where that file is compacted, before the result takes the file's name.
std::string ChunkCacheDraftPathOf(const std::string& cachePath);
// Deletes the draft of that file that a run left when it ended while compacting. A failure is only logged.
void DeleteChunkCacheDraft(PatchFileSystem& fileSystem, const std::string& cachePath, const PatchLogger& logger);

// The chunks that a run can take from a kept file, by ID, with their sizes, and the hash type of their IDs. Nothing
// else in the file costs memory.
struct UsableChunks {
    std::unordered_map<uint64_t, uint64_t> sizes;
    uint8_t hashType = 0;
};

// Those that the plan downloads or reads back from the cache.
UsableChunks UsableChunksOf(const UpdatePlan& plan, const ReleaseManifest& manifest);

// Keeps the chunks that an update needs again after their place in the install is gone. With a path they go into that
// file, which outlives the cache until Discard, so that the next run of an update that ended early finds them. Without
// one they go into a temporary file, deleted with the cache. When no file can be had, they are kept in memory. For one
// thread at a time.
class ChunkCache {
public:
    // Never fails: a file that cannot be read is replaced, and one that cannot be created leaves the cache in memory.
    // Of a kept file it takes the first record of each usable chunk whose bytes hash to its ID, and one warning names
    // each usable chunk that has records that fail; every other record costs only its reading. Once the token is set,
    // reading the file's records stops: the cache keeps those it has taken and leaves the file as it is.
    ChunkCache(const ChunkCacheOptions& options, const std::string& path, PatchLogger logger,
               PatchFileSystem& fileSystem, const UsableChunks& usable = {}, const CancellationToken* token = nullptr);
    ~ChunkCache();

    bool Contains(uint64_t chunkId) const { return entries_.contains(chunkId); }

    // The chunks that the cache took from the file when it was made.
    std::vector<uint64_t> InheritedChunks() const;

    // Does nothing for a chunk that is there. Fails when the file cannot be written or the memory is used up.
    Maybe<void> AddChunk(uint64_t chunkId, std::string_view data);

    // Fails with CorruptData for a chunk that is not there, or whose size is not the destination's. The bytes are those
    // that the file holds now, which another may have changed since they were proven: the caller proves them again.
    Maybe<void> ReadChunk(uint64_t chunkId, std::span<char> destination) const;
    // The cache no longer offers the chunk, as for one whose bytes failed their proof. Its record stays in the file,
    // where the next run's reading passes over it.
    void Forget(uint64_t chunkId);

    // Once the file holds more than twice the bytes of the records that the cache took, writes those, in file order,
    // to the draft, which then takes the file's name, so that what runs that break off keep never outgrows what the
    // plan can use. A run that ends meanwhile leaves the file whole, as it was or compacted, and at most a draft,
    // which the next compaction or Discard deletes. A failure to read or write leaves the cache on the file as it
    // was, or, when the file cannot be opened again, forgets its records; it is logged. Fails only with Cancelled.
    Maybe<void> DropUnusedRecords(const CancellationToken* token);

    // Deletes the file once the update that it served has succeeded. A failure is only logged.
    void Discard();

private:
    struct Record {
        uint64_t offset = 0;  // of the bytes in the file
        uint64_t size = 0;
    };
    struct Entry {
        Record record;
        std::string data;     // of a chunk kept in memory
        bool inFile = false;  // else in memory
        bool inherited = false;
    };

    void OpenTemporary(const std::string& directory);
    void OpenKept(const std::string& path, const UsableChunks& usable, const CancellationToken* token);
    Maybe<void> OpenAndReadRecords(const UsableChunks& usable, const CancellationToken* token);
    Maybe<void> ReadRecords(uint64_t size, const UsableChunks& usable, const CancellationToken* token);
    Maybe<void> TakeRecordIfProven(uint64_t chunkId, const Record& record, const UsableChunks& usable,
                                   std::string_view block, uint64_t blockStart, std::unordered_set<uint64_t>& failed);
    Maybe<void> MoveRecordsToTheDraft(const CancellationToken* token);
    Maybe<std::vector<uint64_t>> WriteDraft(const ScopedFile& draft, std::span<Entry* const> records,
                                            const CancellationToken* token) const;
    void CloseAndDelete();

    const uint64_t capacity_;
    const PatchLogger logger_;
    PatchFileSystem& fileSystem_;
    ScopedFile file_;
    std::string path_;
    bool kept_ = false;     // the file outlives the cache
    uint64_t fileEnd_ = 0;  // where the next record goes
    uint64_t bytesInMemory_ = 0;
    std::unordered_map<uint64_t, Entry> entries_;
    std::string record_;  // reused for each write
};

}  // namespace Tarn
