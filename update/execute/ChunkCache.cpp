#include "update/execute/ChunkCache.h"

#include <algorithm>

#include "data/ChunkId.h"

namespace Tarn {
namespace {

constexpr std::string_view kMagic = "QELCHNK1";
constexpr uint64_t kRecordHeaderSize = sizeof(uint64_t) + sizeof(uint32_t);
// Records are read in blocks of this size, and a stop is seen between blocks.
constexpr uint64_t kReadBlockSize = 1 * kMiB;

}  // namespace

std::string ChunkCachePathOf(const std::string& databasePath) { return databasePath + "-chunks"; }

std::string ChunkCacheDraftPathOf(const std::string& cachePath) { return cachePath + "-new"; }

UsableChunks UsableChunksOf(const UpdatePlan& plan, const ReleaseManifest& manifest) {
    UsableChunks usable = {.hashType = manifest.GetChunkingVersion()};
    const auto add = [&](uint64_t id) {
        if (const ManifestChunk* chunk = manifest.FindChunk(id)) usable.sizes.emplace(id, chunk->uncompressedSize);
    };
    for (const uint64_t id : plan.chunksToDownload) add(id);
    for (const uint64_t id : plan.cachedChunks) add(id);
    return usable;
}

ChunkCache::ChunkCache(const ChunkCacheOptions& options, const std::string& path, PatchLogger logger,
                       PatchFileSystem& fileSystem, const UsableChunks& usable, const CancellationToken* token)
    : capacity_(options.capacity), logger_(std::move(logger)), fileSystem_(fileSystem) {
    if (path.empty()) {
        OpenTemporary(options.directory);
    } else {
        OpenKept(path, usable, token);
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

void ChunkCache::OpenKept(const std::string& path, const UsableChunks& usable, const CancellationToken* token) {
    path_ = path;
    Maybe<void> opened = OpenAndReadRecords(usable, token);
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
        if (opened = OpenAndReadRecords({}, nullptr); !opened) {
            LogFailureWarning(logger_, AddFailureContext(opened.GetFailure(), "Error creating chunk cache file"));
            CloseAndDelete();
            path_.clear();
            return;
        }
    }
    kept_ = true;
}

Maybe<void> ChunkCache::OpenAndReadRecords(const UsableChunks& usable, const CancellationToken* token) {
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
    return ReadRecords(size, usable, token);
}

// Reads the headers a block at a time, and skips the bytes of each chunk: a chunk larger than a block leaves the next
// header to a block of its own. No record costs more than its reading and, for the first whole one of a usable chunk,
// its hash, so the whole is linear in the file.
Maybe<void> ChunkCache::ReadRecords(uint64_t size, const UsableChunks& usable, const CancellationToken* token) {
    std::string block;
    uint64_t blockStart = 0;  // the file offset of block[0]
    uint64_t offset = kMagic.size();
    std::unordered_set<uint64_t> failed;  // usable chunks whose record failed, each named once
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
        if (usable.sizes.contains(chunkId) && !entries_.contains(chunkId)) {
            TARN_TRY(TakeRecordIfProven(chunkId, record, usable, block, blockStart, failed));
        }
        offset += kRecordHeaderSize + chunkSize;
    }
    // What follows is the record that was being written when a run ended, or zeros.
    if (offset != size) TARN_TRY(file_.SetSize(offset));
    fileEnd_ = offset;
    return kSuccess;
}

// The bytes come from the block when it holds them all. A read that fails fails the file; a record that is not the
// chunk is passed over.
Maybe<void> ChunkCache::TakeRecordIfProven(uint64_t chunkId, const Record& record, const UsableChunks& usable,
                                           std::string_view block, uint64_t blockStart,
                                           std::unordered_set<uint64_t>& failed) {
    const uint64_t expectedSize = usable.sizes.at(chunkId);
    Maybe<void> proof = kSuccess;
    if (record.size != expectedSize) {
        proof = MakeFailure(FailureCode::CorruptData, "Cached chunk is {existingSize} bytes instead of {size} bytes",
                            record.size, expectedSize);
    } else {
        std::string read;
        std::string_view data;
        if (record.offset + record.size <= blockStart + block.size()) {
            data = block.substr(record.offset - blockStart, record.size);
        } else {
            read.resize(record.size);
            TARN_TRY(file_.ReadAt(record.offset, read));
            data = read;
        }
        if (ChunkIdHash(data, usable.hashType) != chunkId) {
            proof = MakeFailure(FailureCode::CorruptData, "Cached chunk {chunkId@hex} doesn't match its ID", chunkId);
        }
    }
    if (proof) {
        entries_.emplace(chunkId, Entry{.record = record, .inFile = true, .inherited = true});
    } else if (failed.insert(chunkId).second) {
        LogFailureWarning(logger_,
                          AddFailureContext(proof.GetFailure(), "Ignoring cached chunk {chunkId@hex}", chunkId));
    }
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
    if (kept_) DeleteChunkCacheDraft(fileSystem_, path_, logger_);
    path_.clear();
    entries_.clear();
    bytesInMemory_ = 0;
}

Maybe<void> ChunkCache::DropUnusedRecords(const CancellationToken* token) {
    // A stop may have kept the index from the file's later records.
    TARN_TRY(CheckCancelled(token));
    if (!kept_ || !file_.IsOpen()) return kSuccess;
    uint64_t used = 0;
    for (const auto& [id, entry] : entries_) {
        if (entry.inFile) used += kRecordHeaderSize + entry.record.size;
    }
    if (fileEnd_ - kMagic.size() <= 2 * used) return kSuccess;
    Maybe<void> moved = MoveRecordsToTheDraft(token);
    if (moved || moved.GetFailure().GetCode() == FailureCode::Cancelled) return moved;
    LogFailureWarning(logger_,
                      AddFailureContext(moved.GetFailure(), "Error compacting chunk cache file {path}", path_));
    return kSuccess;
}

// The file stays as it is until the draft takes its name, and the index keeps to it until then.
Maybe<void> ChunkCache::MoveRecordsToTheDraft(const CancellationToken* token) {
    std::vector<Entry*> inFile;
    for (auto& [id, entry] : entries_) {
        if (entry.inFile) inFile.push_back(&entry);
    }
    std::ranges::sort(inFile, {}, [](const Entry* entry) { return entry->record.offset; });

    const std::string draftPath = ChunkCacheDraftPathOf(path_);
    Maybe<std::vector<uint64_t>> offsets = [&]() -> Maybe<std::vector<uint64_t>> {
        TARN_TRY(fileSystem_.DeleteSharedName(draftPath));
        TARN_ASSIGN(const ScopedFile draft, ScopedFile::OpenForWrite(fileSystem_, draftPath));
        return WriteDraft(draft, inFile, token);
    }();
    Maybe<void> renamed = offsets ? Maybe<void>(kSuccess) : Maybe<void>(offsets.GetFailure());
    if (renamed) {
        file_.Close();
        renamed = fileSystem_.RenameFile(draftPath, path_);
        Maybe<ScopedFile> reopened = ScopedFile::OpenForWrite(fileSystem_, path_);
        if (!reopened) {
            std::erase_if(entries_, [](const auto& item) { return item.second.inFile; });
            return AddFailureContext(reopened.GetFailure(), "Error opening compacted chunk cache file");
        }
        file_ = std::move(*reopened);
    }
    if (!renamed) {
        DeleteChunkCacheDraft(fileSystem_, path_, logger_);
        return renamed;
    }
    for (size_t i = 0; i < inFile.size(); ++i) inFile[i]->record.offset = (*offsets)[i];
    fileEnd_ = inFile.empty() ? kMagic.size() : inFile.back()->record.offset + inFile.back()->record.size;
    return kSuccess;
}

// Returns where the bytes of each record lie in the draft. Records are copied in batches of about a block.
Maybe<std::vector<uint64_t>> ChunkCache::WriteDraft(const ScopedFile& draft, std::span<Entry* const> records,
                                                    const CancellationToken* token) const {
    TARN_TRY(draft.SetSize(0));  // what a run that ended meanwhile left
    std::string batch(kMagic);
    uint64_t batchStart = 0;
    std::vector<uint64_t> offsets;
    offsets.reserve(records.size());
    for (const Entry* entry : records) {
        TARN_TRY(CheckCancelled(token));
        const uint64_t start = batch.size();
        batch.resize(start + kRecordHeaderSize + entry->record.size);
        TARN_TRY(file_.ReadAt(entry->record.offset - kRecordHeaderSize, std::span(batch).subspan(start)));
        offsets.push_back(batchStart + start + kRecordHeaderSize);
        if (batch.size() >= kReadBlockSize) {
            TARN_TRY(draft.WriteAt(batchStart, batch));
            batchStart += batch.size();
            batch.clear();
        }
    }
    TARN_TRY(draft.WriteAt(batchStart, batch));
    return offsets;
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

void ChunkCache::Forget(uint64_t chunkId) {
    const auto found = entries_.find(chunkId);
    if (found == entries_.end()) return;
    if (!found->second.inFile) bytesInMemory_ -= found->second.data.size();
    entries_.erase(found);
}

void DeleteChunkCacheDraft(PatchFileSystem& fileSystem, const std::string& cachePath, const PatchLogger& logger) {
    const std::string draft = ChunkCacheDraftPathOf(cachePath);
    if (!fileSystem.PathExists(draft).ValueOr(true)) return;
    if (Maybe<void> deleted = fileSystem.DeletePath(draft); !deleted) {
        LogFailureWarning(logger, AddFailureContext(deleted.GetFailure(), "Couldn't delete cache file {path}", draft));
    }
}

}  // namespace Tarn
