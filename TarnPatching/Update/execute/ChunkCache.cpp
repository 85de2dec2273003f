#include "TarnPatching/Update/execute/ChunkCache.h"

namespace Tarn {

ChunkCache::ChunkCache(const ChunkCacheOptions& options, PatchLogger logger, PatchFileSystem& fileSystem)
    : capacity_(options.capacity), logger_(std::move(logger)), fileSystem_(fileSystem) {
    Maybe<TemporaryFile> created = fileSystem.CreateTempFile(options.directory);
    if (!created) {
        LogFailureWarning(logger_, AddFailureContext(created.GetFailure(), "Error creating chunk cache file"));
        return;
    }
    file_ = ScopedFile(fileSystem, created->handle);
    path_ = std::move(created->path);
}

ChunkCache::~ChunkCache() {
    if (!file_.IsOpen()) return;
    file_.Close();
    if (Maybe<void> deleted = fileSystem_.DeletePath(path_); !deleted) {
        LogFailureWarning(logger_, AddFailureContext(deleted.GetFailure(), "Couldn't delete cache file {path}", path_));
    }
}

Maybe<void> ChunkCache::AddChunk(uint64_t chunkId, std::string_view data) {
    if (Contains(chunkId)) return kSuccess;
    Entry entry = {.offset = bytesUsed_, .size = data.size()};
    if (file_.IsOpen()) {
        TARN_TRY(file_.WriteAt(entry.offset, data));
    } else if (capacity_ != 0 && data.size() > capacity_ - bytesUsed_) {
        return MakeFailure("In-memory chunk cache reached maximum size of {capacity} bytes", capacity_);
    } else {
        entry.data = data;
    }
    entries_.emplace(chunkId, std::move(entry));
    bytesUsed_ += data.size();
    return kSuccess;
}

Maybe<void> ChunkCache::ReadChunk(uint64_t chunkId, std::span<char> destination) const {
    const auto found = entries_.find(chunkId);
    if (found == entries_.end()) return Failure(FailureCode::CorruptData, "Chunk not found");
    const Entry& entry = found->second;
    if (entry.size != destination.size()) {
        return MakeFailure(FailureCode::CorruptData, "Cached chunk is {existingSize} bytes instead of {size} bytes",
                           entry.size, destination.size());
    }
    if (file_.IsOpen()) return file_.ReadAt(entry.offset, destination);
    entry.data.copy(destination.data(), destination.size());
    return kSuccess;
}

}  // namespace Tarn
