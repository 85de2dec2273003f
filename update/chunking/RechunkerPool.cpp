/*
 * Turns each request into a queued job that a worker thread answers through the job's result. The
 * worker opens the file below the install root and drives a chunking engine of its own, which
 * reads through one callable and reports through another. Each reported chunk is checked against
 * the one before it and appended to the list that becomes the result. The workers share the
 * options, the logger, the file system and the pool that computes chunk IDs.
 */
#include "update/chunking/RechunkerPool.h"

#include "core/Shortage.h"
#include "data/Path.h"
#include "data/PathId.h"
#include "data/ScopedFile.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn {

// The options are moved into options_ first, and the later initializers read the member, not the
// emptied parameter. workers_ is declared last, so it is destroyed before ids_ and the other
// members that its jobs use.
RechunkerPool::RechunkerPool(RechunkerOptions options, PatchLogger logger, std::string installRoot,
                             PatchFileSystem& fileSystem)
    : options_(std::move(options)),
      logger_(std::move(logger)),
      installRoot_(std::move(installRoot)),
      fileSystem_(fileSystem),
      ids_(options_.hasherThreads),
      workers_({.threadName = "Rechunker",
                .threads = ThreadCount{options_.workerCount, options_.maxWorkers}.Resolve(),
                .run = [this](RechunkJob& job,
                              uint32_t) { job.result.SetResult(CatchShortage([&] { return ChunkFile(job); })); },
                .abandon = [](RechunkJob& job) { job.result.SetFailure(MakeCancelledFailure()); }}) {}

RechunkResult RechunkerPool::CheckChunkingParameters(std::string path, const ChunkingParameters& parameters,
                                                     uint8_t format, std::string key) {
    RechunkResult result;
    if (const Maybe<void> valid = ValidateChunkingParameters(parameters); !valid) {
        result.SetFailure(valid.GetFailure());
    } else {
        // The job carries a copy of the result that the caller receives. Only valid parameters get
        // this far, as the engine requires.
        workers_.Submit(RechunkJob{std::move(path), parameters, format, std::move(key), result});
    }
    return result;
}

Maybe<std::vector<ChunkRecord>> RechunkerPool::ChunkFile(const RechunkJob& job) {
    const uint64_t pathId = PathIdHash(job.path);
    const std::string fullPath = JoinPath(installRoot_, job.path);
    TARN_ASSIGN(const uint64_t fileSize, fileSystem_.GetFileSize(fullPath), "Error getting file size");
    std::vector<ChunkRecord> chunks;
    // An empty file succeeds with no chunks and is never opened.
    if (fileSize == 0) return chunks;

    TARN_ASSIGN(const ScopedFile file, ScopedFile::OpenForRead(fileSystem_, fullPath), "Error opening file");
    // Both callables refer to locals of this call, so the engine may use them only until
    // ChunkFileContent returns.
    const auto read = [&](uint64_t offset, std::span<char> buffer) { return file.ReadAt(offset, buffer); };
    const auto chunkFound = [&](uint64_t id, uint64_t offset, uint32_t size) {
        return OnChunkFound({pathId, offset, id, size}, fileSize, chunks);
    };
    ChunkingEngine engine(options_.registry, job.parameters, job.key, &ids_, workers_.StopToken());
    TARN_TRY(engine.ChunkFileContent(fileSize, job.format, read, chunkFound));

    LogStructuredEvent(logger_, LogLevel::Okay, 1, "rechunker.file_chunking_completed", {},
                       "Found {chunks} chunks in file {path} with id {pathId@hex}", chunks.size(), job.path, pathId);
    return chunks;
}

Maybe<void> RechunkerPool::OnChunkFound(const ChunkRecord& chunk, uint64_t fileSize, std::vector<ChunkRecord>& chunks) {
    const uint64_t expectedOffset = chunks.empty() ? 0 : chunks.back().offset + chunks.back().size;
    // The chunk must start where the last one ended: after one of 100 bytes at offset 0, only
    // offset 100 passes. The subtraction cannot wrap, since every accepted chunk ended within the
    // file.
    if (chunk.offset != expectedOffset || chunk.size > fileSize - chunk.offset) {
        return MakeFailure(FailureCode::InvalidArgument, "Error adding chunk {chunkId@hex}: Internal chunker error",
                           chunk.id);
    }
    chunks.push_back(chunk);
    LogStructuredEvent(logger_, "rechunker.chunk_found",
                       "Found {size}-byte chunk {chunkId@hex} at offset {offset} of file {pathId@hex}", chunk.size,
                       chunk.id, chunk.offset, chunk.pathId);
    // Failing here makes the engine end the file, which is how a stop reaches a job in progress.
    return CheckCancelled(workers_.StopToken());
}

}  // namespace Tarn
