// The chunk cache file: an 8-byte magic, then one record per chunk, back to back, each written with one write:
//
//   u64 chunk ID | u32 size | size bytes        (little-endian)
//
// A run that ends early, however it ends, loses at most the record that it was writing: the next one reads every
// record that is whole and writes over the rest. No record has chunk ID 0 or size 0, so such a header ends the records:
// it is the zeros that a file cut short while growing, or a sparse one, holds. The same ID may have several records,
// when an earlier one failed its check. Nothing in the file is trusted until its bytes hash to its ID.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Keeps the chunks that an update needs again after their place in the install is gone. With a path they go into that
// file, which outlives the cache until Discard, so that the next run of an update that ended early finds them. Without
// one they go into a temporary file, deleted with the cache. When no file can be had, they are kept in memory. For one
// thread at a time.
class ChunkCache {
public:
    // Never fails: a file that cannot be read is replaced, and one that cannot be created leaves the cache in memory.
    // Once the token is set, reading the file's records stops: the cache keeps those it has read and leaves the file
    // as it is.
    ChunkCache(const ChunkCacheOptions& options, const std::string& path, PatchLogger logger,
               PatchFileSystem& fileSystem, const CancellationToken* token = nullptr);
    ~ChunkCache();

    bool Contains(uint64_t chunkId) const { return entries_.contains(chunkId); }

    // The chunks that the file held when the cache was made, which nobody has checked yet.
    std::vector<uint64_t> InheritedChunks() const;

    // Does nothing for a chunk that is there. Fails when the file cannot be written or the memory is used up.
    Maybe<void> AddChunk(uint64_t chunkId, std::string_view data);

    // Fails with CorruptData for a chunk that is not there, or whose size is not the destination's.
    Maybe<void> ReadChunk(uint64_t chunkId, std::span<char> destination) const;

    // Takes the chunk out of the index; its bytes stay in the file, and are skipped.
    void Forget(uint64_t chunkId) { entries_.erase(chunkId); }

    // Puts the chunk's next record from the file in place of the one that failed its check, and returns whether there
    // was one; when there is none, the chunk is forgotten.
    bool UseNextRecord(uint64_t chunkId);

    // Once the file holds more than twice the bytes of the records in the index, moves those to its front, in file
    // order, and cuts off the rest, so that what runs that break off keep never outgrows what the plan can use. A run
    // that ends meanwhile leaves whole records in front, and after them, whatever it left, only bytes that are checked
    // as always. A failure to read or write forgets the file's records, and is logged. Fails only with Cancelled.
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
        std::vector<Record> laterRecords;  // of the same ID in the file, in file order
    };

    void OpenTemporary(const std::string& directory);
    void OpenKept(const std::string& path, const CancellationToken* token);
    Maybe<void> OpenAndReadRecords(const CancellationToken* token);
    Maybe<void> ReadRecords(uint64_t size, const CancellationToken* token);
    Maybe<void> MoveRecordsToTheFront(const CancellationToken* token);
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

// Checks each chunk that an earlier run left in the cache and that the plan uses against its ID, and forgets those that
// fail and those that the plan does not use, so that what is left can stand in for downloads; then drops from the file
// what it forgot. Fails only with Cancelled.
Maybe<void> ProveInheritedChunks(ChunkCache& cache, const UpdatePlan& plan, const ReleaseManifest& manifest,
                                 const PatchLogger& logger, const CancellationToken* token);

}  // namespace Tarn
