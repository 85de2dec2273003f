#include "download/chunks/ChunkDecompress.h"

#include <utility>

#include "core/Shortage.h"
#include "data/ReleaseManifest.h"

namespace Tarn {

namespace {

Maybe<Buffer> Decode(const ChunkDecompressJob& job, ChunkDecoder& decoder) {
    TARN_ASSIGN(const uint8_t hashType, GetChunkHashType(job.manifest));
    return decoder.DecompressAndVerifyChunk(job.compressed, job.chunkId, job.uncompressedSize, hashType);
}

}  // namespace

ChunkDecompress::ChunkDecompress(ThreadCount threads, ChunkSource fallback)
    : fallback_(std::move(fallback)),
      decoders_(threads.Resolve()),
      pool_({
          .threadName = "ChunkDecompress",
          .threads = static_cast<uint32_t>(decoders_.size()),
          .run = [this](const Task& task, uint32_t thread) { Run(task, decoders_[thread]); },
          .abandon = [](const Task& task) { task.result.SetFailure(MakeCancelledFailure()); },
          .sizeOf = [](const Task& task) { return task.job.compressed.size(); },
      }) {}

ChunkDecompress::~ChunkDecompress() {
    pool_.Stop();
    // A result keeps its first completion, so this touches only those that still wait.
    for (const ChunkResult& result : fetched_) result.SetFailure(MakeCancelledFailure());
}

std::vector<ChunkResult> ChunkDecompress::Submit(std::vector<ChunkDecompressJob> jobs) {
    std::vector<ChunkResult> results(jobs.size());
    std::vector<Task> tasks;
    tasks.reserve(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) tasks.push_back({std::move(jobs[i]), results[i]});
    pool_.Submit(std::move(tasks));
    return results;
}

void ChunkDecompress::Run(const Task& task, ChunkDecoder& decoder) {
    Maybe<Buffer> data = CatchShortage([&] { return Decode(task.job, decoder); });
    if (!data) return FetchFromFallback(task);
    task.result.SetResult(std::move(data));
}

void ChunkDecompress::FetchFromFallback(const Task& task) {
    const auto fetches = RequestChunks(fallback_, task.job.manifest, {&task.job.chunkId, 1});
    if (!fetches) return task.result.SetFailure(fetches.GetFailure());
    fetches->front().Then([result = task.result](Maybe<Buffer> data) { result.SetResult(std::move(data)); });
    const std::lock_guard lock(mutex_);
    fetched_.push_back(task.result);
}

}  // namespace Tarn
