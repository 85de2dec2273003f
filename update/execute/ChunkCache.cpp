#include "update/execute/ChunkCache.h"

#include <algorithm>
#include <unordered_set>

#include "data/ChunkId.h"

namespace Tarn {
namespace {

constexpr std::string_view kMagic = "QELCHNK1";
constexpr uint64_t kRecordHeaderSize = sizeof(uint64_t) + sizeof(uint32_t);
// Records are read in blocks of this size, and a stop is seen between blocks.
constexpr uint64_t kReadBlockSize = 1 * kMiB;

}  // namespace

std::string ChunkCachePathOf(const std::string& databasePath) { return databasePath + "-chunks"; }

ChunkCache::ChunkCache(const ChunkCacheOptions& options, const std::string& path, PatchLogger logger,
                       PatchFileSystem& fileSystem, const CancellationToken* token)
    : capacity_(options.capacity), logger_(std::move(logger)), fileSystem_(fileSystem) {
    if (path.empty()) {
        OpenTemporary(options.directory);
    } else {
        OpenKept(path, token);
    }
}

ChunkCache::~ChunkCache() {
    if (!kept_) CloseAndDelete();
}

void ChunkCache::OpenTemporary(const std::string& directory) {
    Maybe<TemporaryFile> created = fileSystem_.CreateTempFile(directory);
    if (!created) {
        LogFailureWarning(logger_, AddFailureContext(created.GetFailure(), "Error creating chunk cache file"));
        return;
    }
    file_ = ScopedFile(fileSystem_, created->handle);
    path_ = std::move(created->path);
    fileEnd_ = 0;
}

void ChunkCache::OpenKept(const std::string& path, const CancellationToken* token) {
    path_ = path;
    Maybe<void> opened = OpenAndReadRecords(token);
    if (!opened && opened.GetFailure().GetCode() == FailureCode::Cancelled) {
        kept_ = true;
        return;
    }
    if (!opened) {
        // What cannot be read is worth nothing; the run goes on without it.
        LogFailureWarning(logger_,
                          AddFailureContext(opened.GetFailure(), "Error reading chunk cache file {path}", path));
        entries_.clear();
        CloseAndDelete();
        if (opened = OpenAndReadRecords(nullptr); !opened) {
            LogFailureWarning(logger_, AddFailureContext(opened.GetFailure(), "Error creating chunk cache file"));
            CloseAndDelete();
            path_.clear();
            return;
        }
    }
    kept_ = true;
}

Maybe<void> ChunkCache::OpenAndReadRecords(const CancellationToken* token) {
    // A hard link at the name would have the chunks written into a file elsewhere.
    TARN_TRY(fileSystem_.DeleteSharedName(path_));
    TARN_ASSIGN(file_, ScopedFile::OpenForWrite(fileSystem_, path_));
    TARN_ASSIGN(const uint64_t size, file_.GetSize());
    if (size == 0) {
        TARN_TRY(file_.WriteAt(0, kMagic));
        fileEnd_ = kMagic.size();
        return kSuccess;
    }
    std::string magic(kMagic.size(), '\0');
    if (size < magic.size()) return Failure(FailureCode::CorruptData, "Invalid chunk cache file magic");
    TARN_TRY(file_.ReadAt(0, magic));
    if (magic != kMagic) return Failure(FailureCode::CorruptData, "Invalid chunk cache file magic");
    return ReadRecords(size, token);
}

// Reads the headers a block at a time, and skips the bytes of each chunk: a chunk larger than a block leaves the next
// header to a block of its own.
Maybe<void> ChunkCache::ReadRecords(uint64_t size, const CancellationToken* token) {
    std::string block;
    uint64_t blockStart = 0;  // the file offset of block[0]
    uint64_t offset = kMagic.size();
    while (size - offset >= kRecordHeaderSize) {
        if (offset + kRecordHeaderSize > blockStart + block.size()) {
            // What is read so far stays usable, and nothing is cut off, as the rest may hold whole records.
            if (IsCancelled(token)) {
                fileEnd_ = size;
                return MakeCancelledFailure();
            }
            blockStart = offset;
            block.resize(std::min(kReadBlockSize, size - offset));
            TARN_TRY(file_.ReadAt(offset, block));
        }
        const char* header = block.data() + (offset - blockStart);
        const auto chunkId = LoadLittleEndian<uint64_t>(header);
        const auto chunkSize = LoadLittleEndian<uint32_t>(header + sizeof(uint64_t));
        if (chunkId == 0 || chunkSize == 0) break;
        if (size - offset - kRecordHeaderSize < chunkSize) break;
        const Record record = {.offset = offset + kRecordHeaderSize, .size = chunkSize};
        const auto [entry, isNew] =
            entries_.try_emplace(chunkId, Entry{.record = record, .inFile = true, .inherited = true});
        if (!isNew) entry->second.laterRecords.push_back(record);
        offset += kRecordHeaderSize + chunkSize;
    }
    // What follows is the record that was being written when a run ended, or zeros.
    if (offset != size) TARN_TRY(file_.SetSize(offset));
    fileEnd_ = offset;
    return kSuccess;
}

void ChunkCache::CloseAndDelete() {
    file_.Close();
    if (path_.empty()) return;
    if (Maybe<void> deleted = fileSystem_.DeletePath(path_); !deleted) {
        LogFailureWarning(logger_, AddFailureContext(deleted.GetFailure(), "Couldn't delete cache file {path}", path_));
    }
}

void ChunkCache::Discard() {
    CloseAndDelete();
    path_.clear();
    entries_.clear();
    bytesInMemory_ = 0;
}

Maybe<void> ChunkCache::DropUnusedRecords(const CancellationToken* token) {
    // A stop may have kept the index from the file's later records.
    TARN_TRY(CheckCancelled(token));
    if (!file_.IsOpen()) return kSuccess;
    uint64_t used = 0;
    for (const auto& [id, entry] : entries_) {
        if (entry.inFile) used += kRecordHeaderSize + entry.record.size;
    }
    if (fileEnd_ - kMagic.size() <= 2 * used) return kSuccess;
    Maybe<void> moved = MoveRecordsToTheFront(token);
    if (moved || moved.GetFailure().GetCode() == FailureCode::Cancelled) return moved;
    LogFailureWarning(logger_,
                      AddFailureContext(moved.GetFailure(), "Error compacting chunk cache file {path}", path_));
    std::erase_if(entries_, [](const auto& item) { return item.second.inFile; });
    return kSuccess;
}

// Each record moves towards the start, so it never lands on one that is still to move.
Maybe<void> ChunkCache::MoveRecordsToTheFront(const CancellationToken* token) {
    std::vector<Entry*> inFile;
    for (auto& [id, entry] : entries_) {
        entry.laterRecords.clear();
        if (entry.inFile) inFile.push_back(&entry);
    }
    std::ranges::sort(inFile, {}, [](const Entry* entry) { return entry->record.offset; });
    uint64_t end = kMagic.size();
    std::string record;
    for (Entry* entry : inFile) {
        TARN_TRY(CheckCancelled(token));
        const uint64_t start = entry->record.offset - kRecordHeaderSize;
        if (start != end) {
            record.resize(kRecordHeaderSize + entry->record.size);
            TARN_TRY(file_.ReadAt(start, record));
            TARN_TRY(file_.WriteAt(end, record));
            entry->record.offset = end + kRecordHeaderSize;
        }
        end += kRecordHeaderSize + entry->record.size;
    }
    fileEnd_ = end;
    return file_.SetSize(end);
}

bool ChunkCache::UseNextRecord(uint64_t chunkId) {
    const auto found = entries_.find(chunkId);
    if (found == entries_.end()) return false;
    std::vector<Record>& later = found->second.laterRecords;
    if (later.empty()) {
        entries_.erase(found);
        return false;
    }
    found->second.record = later.front();
    later.erase(later.begin());
    return true;
}

std::vector<uint64_t> ChunkCache::InheritedChunks() const {
    std::vector<uint64_t> ids;
    for (const auto& [id, entry] : entries_) {
        if (entry.inherited) ids.push_back(id);
    }
    return ids;
}

Maybe<void> ChunkCache::AddChunk(uint64_t chunkId, std::string_view data) {
    if (Contains(chunkId)) return kSuccess;
    Entry entry = {.record = {.size = data.size()}};
    // A record of ID 0 or size 0 would end the file's records, so such a chunk stays in memory, where it is small.
    if (file_.IsOpen() && chunkId != 0 && !data.empty()) {
        if (data.size() > UINT32_MAX) return Failure(FailureCode::InvalidArgument, "Chunk is too large to cache");
        record_.clear();
        AppendLittleEndian(record_, chunkId);
        AppendLittleEndian(record_, static_cast<uint32_t>(data.size()));
        record_.append(data);
        // One write, so that a run that ends meanwhile leaves a short record at the end, and nothing else.
        TARN_TRY(file_.WriteAt(fileEnd_, record_));
        entry.record.offset = fileEnd_ + kRecordHeaderSize;
        entry.inFile = true;
        fileEnd_ += record_.size();
    } else if (capacity_ != 0 && data.size() > capacity_ - bytesInMemory_) {
        return MakeFailure("In-memory chunk cache reached maximum size of {capacity} bytes", capacity_);
    } else {
        entry.data = data;
        bytesInMemory_ += data.size();
    }
    entries_.emplace(chunkId, std::move(entry));
    return kSuccess;
}

Maybe<void> ChunkCache::ReadChunk(uint64_t chunkId, std::span<char> destination) const {
    const auto found = entries_.find(chunkId);
    if (found == entries_.end()) return Failure(FailureCode::CorruptData, "Chunk not found");
    const Entry& entry = found->second;
    if (entry.record.size != destination.size()) {
        return MakeFailure(FailureCode::CorruptData, "Cached chunk is {existingSize} bytes instead of {size} bytes",
                           entry.record.size, destination.size());
    }
    if (entry.inFile) return file_.ReadAt(entry.record.offset, destination);
    entry.data.copy(destination.data(), destination.size());
    return kSuccess;
}

Maybe<void> ProveInheritedChunks(ChunkCache& cache, const UpdatePlan& plan, const ReleaseManifest& manifest,
                                 const PatchLogger& logger, const CancellationToken* token) {
    const std::unordered_set<uint64_t> downloads(plan.chunksToDownload.begin(), plan.chunksToDownload.end());
    std::string data;
    for (const uint64_t id : cache.InheritedChunks()) {
        TARN_TRY(CheckCancelled(token));
        const ManifestChunk* chunk = manifest.FindChunk(id);
        if (!chunk || (!downloads.contains(id) && !plan.cachedChunks.contains(id))) {
            cache.Forget(id);
            continue;
        }
        data.resize(chunk->uncompressedSize);
        do {
            Maybe<void> read = cache.ReadChunk(id, data);
            if (read && ChunkIdHash(data, manifest.GetChunkingVersion()) == id) break;
            if (read) {
                read = MakeFailure(FailureCode::CorruptData, "Cached chunk {chunkId@hex} doesn't match its ID", id);
            }
            LogFailureWarning(logger, AddFailureContext(read.GetFailure(), "Ignoring cached chunk {chunkId@hex}", id));
        } while (cache.UseNextRecord(id));
    }
    return cache.DropUnusedRecords(token);
}

}  // namespace Tarn
