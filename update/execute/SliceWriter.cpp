/*
 * Rebuilds one slice of a target file at a time and records its chunks. The bytes are gathered in
 * plan order from install files, the cache or downloads, the old chunks that are still needed are
 * saved, and then the slice is written over them. Pieces are views into the shared buffer or the
 * held downloads, and hash jobs are views into the buffer, so this memory must stay in place until
 * the write and the hashing are done. ProcessSlice lets go of it on every way out.
 */
#include "update/execute/SliceWriter.h"

#include <limits>
#include <new>
#include <unordered_set>

#include "core/Ownership.h"
#include "data/ChunkId.h"
#include "update/execute/ExistingChunks.h"

namespace Tarn {
namespace {

// A slice may gather its chunks from more files than a process can have open.
constexpr size_t kMaxOpenSourceFiles = 64;

// Neighbouring chunks of a slice that are handled together. The span and the source point into the
// plan, which must outlive the run.
struct Run {
    std::span<const SliceChunk> chunks;
    const ChunkLocation* source = nullptr;  // null for one chunk from the cache or a download
    size_t size = 0;
};

// The chunks from an index on that can be had with one read.
Run FindRun(const SlicePlan& slice, size_t first) {
    const auto sourceOf = [&](size_t index) {
        const int32_t sourceIndex = slice.chunks[index].sourceIndex;
        return sourceIndex == SliceChunk::kNoSource ? nullptr : &slice.sources[sourceIndex];
    };
    const ChunkLocation* source = sourceOf(first);
    size_t size = slice.chunks[first].chunk->uncompressedSize;
    size_t end = first + 1;
    for (; source && end < slice.chunks.size(); ++end) {
        const ChunkLocation* next = sourceOf(end);
        // The next chunk joins only when it lies right behind the run in the same file. For a run
        // that starts at offset 1000 and has 300 bytes so far, that is offset 1300. A gap, another
        // file or a chunk without a source ends the run.
        if (!next || *next != ChunkLocation{source->pathId, source->offset + size}) break;
        size += slice.chunks[end].chunk->uncompressedSize;
    }
    return {std::span(slice.chunks).subspan(first, end - first), source, size};
}

// Offsets add up from the start of the slice: at 4096, chunks of 100 and 50 bytes get rows at 4096
// and 4196.
std::vector<ChunkRecord> MakeChunkRows(uint64_t pathId, const SlicePlan& slice) {
    std::vector<ChunkRecord> rows;
    rows.reserve(slice.chunks.size());
    uint64_t offset = slice.startOffset;
    for (const SliceChunk& entry : slice.chunks) {
        rows.push_back({pathId, offset, entry.chunk->id, entry.chunk->uncompressedSize});
        offset += entry.chunk->uncompressedSize;
    }
    return rows;
}

// Takes the next chunk's bytes off the front.
std::string_view TakeChunk(std::string_view& bytes, const SliceChunk& entry) {
    const std::string_view data = bytes.substr(0, entry.chunk->uncompressedSize);
    bytes.remove_prefix(data.size());
    return data;
}

}  // namespace

SliceWriter::SliceWriter(const ExecutionState& state, DownloadQueue& downloads)
    : state_(state), downloads_(downloads), hasher_(state.options.hasherThreads, state.manifest) {}

Maybe<void> SliceWriter::ProcessSlice(const InstallFile& target, const SlicePlan& slice) {
    TARN_TRY(CheckSliceSize(slice.length));
    TARN_ASSIGN(const std::span<char> buffer, ReserveBuffer(BytesToRead(slice)));
    LogVerbose(state_.logger, "Processing {size}-byte {chunks}-chunk slice {startOffset}-{endOffset} of file {path}",
               slice.length, slice.chunks.size(), slice.startOffset, slice.EndOffset(), target.path);

    // Runs after success and failure alike. The hasher must finish before the next slice reuses or
    // replaces the buffer. The queue is told last, once the downloads are really gone, because it
    // then stops counting them against its limit.
    const ScopeExit release([this] {
        sourceFiles_.clear();
        static_cast<void>(hasher_.WaitForChunkHashing());  // after a failure, only so that it lets go of the buffer
        pieces_.clear();
        downloaded_.clear();
        downloads_.ReleaseTakenChunks();
    });
    TARN_TRY(FillSlice(target, slice, buffer));
    // Must come before CommitSlice, which deletes the rows that this looks up and overwrites the
    // bytes that it reads. Coming after FillSlice, it skips the chunks that the slice has already
    // cached.
    TARN_TRY(CacheExistingChunks(state_, target, slice.startOffset, slice.EndOffset()));
    return CommitSlice(target, slice);
}

Maybe<void> SliceWriter::CheckSliceSize(uint64_t length) const {
    const uint64_t limit = state_.options.maxDownloadingBytes;
    // Zero stands for no limit. Chunks that are taken count until the slice is done, so a longer
    // slice made up of downloads would not fit under the limit.
    if (limit != 0 && length > limit) {
        return Failure(FailureCode::InvalidArgument, "Slice is larger than the download limit");
    }
    if (length > std::numeric_limits<uint32_t>::max()) {
        return Failure(FailureCode::InvalidArgument, "Slice is too large");
    }
    return kSuccess;
}

// A chunk comes from the cache when the cache held it before the slice, or when the slice itself cached it earlier.
uint64_t SliceWriter::BytesToRead(const SlicePlan& slice) const {
    uint64_t size = 0;
    std::unordered_set<uint64_t> cachedBySlice;
    for (const SliceChunk& entry : slice.chunks) {
        const uint64_t id = entry.chunk->id;
        // Must foresee the choices of FillSlice. Take a 100-byte chunk from a file, then a
        // 200-byte download that the plan caches, then the same chunk again: the first counts 100,
        // the download nothing, and its repeat 200, as it is read back from the cache. That makes
        // 300 bytes.
        if (entry.sourceIndex != SliceChunk::kNoSource || state_.cache.Contains(id) || cachedBySlice.contains(id)) {
            size += entry.chunk->uncompressedSize;
        }
        if (state_.plan.cachedChunks.contains(id)) cachedBySlice.insert(id);
    }
    return size;
}

Maybe<std::span<char>> SliceWriter::ReserveBuffer(uint64_t size) {
    // The buffer only grows and is reused by later slices. The old block is freed before the new
    // one is requested, so that the two never take up memory together.
    if (size > bufferSize_) {
        buffer_.reset();
        buffer_.reset(new (std::nothrow) char[static_cast<size_t>(size)]);
        // Zero after a failed allocation, or a later call would take the missing buffer for one
        // that is large enough.
        bufferSize_ = buffer_ ? size : 0;
        if (!buffer_) return MakeFailure("Not enough memory for a {size}-byte slice", size);
    }
    return std::span(buffer_.get(), static_cast<size_t>(size));
}

Maybe<void> SliceWriter::FillSlice(const InstallFile& target, const SlicePlan& slice, std::span<char> buffer) {
    for (size_t index = 0; index < slice.chunks.size();) {
        TARN_TRY(CheckCancelled(state_.token));
        const Run run = FindRun(slice, index);
        const ManifestChunk& chunk = *run.chunks.front().chunk;
        std::string_view bytes;
        // A source file goes before the cache. The cache is asked anew in each round, because an
        // earlier chunk of this slice may have been added since.
        if (run.source || state_.cache.Contains(chunk.id)) {
            if (run.size > buffer.size()) return Failure(FailureCode::InvalidArgument, "Invalid slice plan");
            const std::span<char> destination = buffer.first(run.size);
            if (run.source) {
                TARN_TRY(ReadExistingChunks(target, *run.source, run.chunks, destination));
                bytes = {destination.data(), destination.size()};
            } else {
                TARN_ASSIGN(bytes, ReadCachedChunk(chunk, destination), "Error processing chunk {chunkId@hex}",
                            chunk.id);
            }
            // Used up even when ReadCachedChunk has returned a download instead, as BytesToRead
            // has counted the chunk either way.
            buffer = buffer.subspan(run.size);
        } else {
            TARN_ASSIGN(Buffer data, downloads_.WaitForDownloadedChunk(chunk), "Error processing chunk {chunkId@hex}",
                        chunk.id);
            // The view is taken before the buffer moves into downloaded_ and is used afterwards,
            // so it relies on the bytes staying where they are when a Buffer is moved.
            bytes = data.View();
            downloaded_.push_back(std::move(data));
        }
        AddPiece(bytes);
        // A download can be taken only once, so a chunk that the plan caches and the slice repeats
        // must be in the cache before the next round looks for it.
        TARN_TRY(CacheChunksNeededAgain(run.chunks, bytes));
        index += run.chunks.size();
    }
    return kSuccess;
}

// Pieces that lie together, such as chunks read one after another into the buffer, are written as one.
void SliceWriter::AddPiece(std::string_view bytes) {
    // Chunks of 100 and 50 bytes that lie back to back in the buffer become one piece of 150. Only
    // the last piece is compared, so a download in between starts a new piece, and so does the
    // buffer chunk after it.
    if (!pieces_.empty() && pieces_.back().data() + pieces_.back().size() == bytes.data()) {
        pieces_.back() = {pieces_.back().data(), pieces_.back().size() + bytes.size()};
    } else {
        pieces_.push_back(bytes);
    }
}

Maybe<void> SliceWriter::CommitSlice(const InstallFile& target, const SlicePlan& slice) {
    // Rows go first and come back last, so a crash never leaves a row describing other bytes.
    TARN_TRY(state_.database.DeleteChunks(target.pathId, slice.startOffset, slice.EndOffset()),
             "Error removing chunks from database");
    // The pieces carry no offsets of their own: they are written one behind the other from the
    // start of the slice, so they must be in the order of the plan's chunks.
    TARN_TRY(target.handle.WritePiecesAt(slice.startOffset, pieces_), "Error writing slice");
    LogStructuredEvent(state_.logger, "executor.slice_written",
                       "Wrote {size}-byte slice of file {path} at offset {startOffset}-{endOffset}", slice.length,
                       target.path, slice.startOffset, slice.EndOffset());
    // Waiting only now lets the hasher work while the slice is written. On a mismatch the new
    // bytes are already on disk, but no row describes them.
    TARN_TRY(hasher_.WaitForChunkHashing(), "Error hashing chunk data");
    TARN_TRY(state_.database.ReplaceChunks(MakeChunkRows(target.pathId, slice)), "Error writing chunks to database");
    return kSuccess;
}

Maybe<void> SliceWriter::ReadExistingChunks(const InstallFile& target, ChunkLocation source,
                                            std::span<const SliceChunk> run, std::span<char> destination) {
    // The target is read through the handle that is already open, so it takes no place among the
    // source files.
    if (source.pathId == target.pathId) {
        TARN_TRY(target.handle.ReadAt(source.offset, destination), "Error reading chunk data");
        LogStructuredEvent(state_.logger, "executor.existing_internal_chunks",
                           "Read {chunks} existing internal chunks ({size} bytes) from file {path} at offset {offset}",
                           run.size(), destination.size(), target.path, source.offset);
    } else {
        TARN_ASSIGN(const InstallFile* file, OpenSourceFile(source.pathId));
        TARN_TRY(file->handle.ReadAt(source.offset, destination), "Error reading chunk data from source file {path}",
                 file->path);
        LogStructuredEvent(state_.logger, "executor.existing_external_chunks",
                           "Read {chunks} existing external chunks ({size} bytes) from file {path} at offset {offset}",
                           run.size(), destination.size(), file->path, source.offset);
    }
    // The hasher gets views, not copies, so the destination must stay unchanged until
    // WaitForChunkHashing returns.
    SubmitForHashing(run, {destination.data(), destination.size()});
    return kSuccess;
}

Maybe<const InstallFile*> SliceWriter::OpenSourceFile(uint64_t pathId) {
    if (const auto open = sourceFiles_.find(pathId); open != sourceFiles_.end()) return &open->second;
    // When a 65th file is asked for, the 64 open ones are closed together and opened again if
    // needed. A pointer from an earlier call may therefore be dead after this one, and callers
    // must use it before the next call.
    if (sourceFiles_.size() == kMaxOpenSourceFiles) sourceFiles_.clear();

    TARN_ASSIGN(const FileRecord row, state_.RequireFileRow(pathId), "Error looking up source file {pathId@hex}",
                pathId);
    TARN_ASSIGN(InstallFile file, state_.OpenForRead(row), "Error opening source file {path}", row.path);
    return &sourceFiles_.emplace(pathId, std::move(file)).first->second;
}

// The cache file is the install's, and another may have changed it since its records were proven, so its bytes are
// proven again here. A chunk that fails leaves the cache and is fetched in its place.
Maybe<std::string_view> SliceWriter::ReadCachedChunk(const ManifestChunk& chunk, std::span<char> destination) {
    TARN_TRY(state_.cache.ReadChunk(chunk.id, destination), "Error reading from cache");
    const std::string_view bytes(destination.data(), destination.size());
    // Hashed here rather than by the hasher, because the result decides at once whether the chunk
    // has to be downloaded.
    if (ChunkIdHash(bytes, state_.manifest.GetChunkingVersion()) == chunk.id) {
        LogStructuredEvent(state_.logger, "executor.cached_chunk_read", "Read {size}-byte cached chunk {chunkId@hex}",
                           destination.size(), chunk.id);
        return bytes;
    }
    LogFailureWarning(state_.logger,
                      MakeFailure(FailureCode::CorruptData,
                                  "Cached chunk {chunkId@hex} doesn't match its ID, and is fetched", chunk.id));
    // With the chunk gone from the cache, MustCache holds again if the plan caches it, and so
    // CacheChunksNeededAgain stores the fresh bytes.
    state_.cache.Forget(chunk.id);
    TARN_ASSIGN(Buffer data, downloads_.DownloadNow(chunk), "Error downloading chunk in place of the cached one");
    downloaded_.push_back(std::move(data));
    return downloaded_.back().View();
}

void SliceWriter::SubmitForHashing(std::span<const SliceChunk> run, std::string_view bytes) {
    std::vector<ChunkHashJob> jobs;
    jobs.reserve(run.size());
    // Each step shortens the view, which is this function's own copy. For chunks of 100 and 50
    // bytes, the jobs get bytes 0 to 99 and 100 to 149.
    for (const SliceChunk& entry : run) jobs.push_back({entry.chunk->id, TakeChunk(bytes, entry)});
    hasher_.Submit(std::move(jobs));
}

// The hasher may not have proven these bytes yet, but a mismatch ends the run with this slice.
Maybe<void> SliceWriter::CacheChunksNeededAgain(std::span<const SliceChunk> run, std::string_view bytes) {
    for (const SliceChunk& entry : run) {
        // Taken before the test, because the view must move past a chunk that is skipped too. The
        // test is made anew for each entry, so a chunk that the run repeats is added once.
        const std::string_view data = TakeChunk(bytes, entry);
        if (!state_.MustCache(entry.chunk->id)) continue;
        LogVerbose<2>(state_.logger, "Caching chunk {chunkId@hex}", entry.chunk->id);
        TARN_TRY(state_.cache.AddChunk(entry.chunk->id, data), "Error caching chunk");
    }
    return kSuccess;
}

}  // namespace Tarn
