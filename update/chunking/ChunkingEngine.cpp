#include "update/chunking/ChunkingEngine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>

#include "data/ChunkId.h"
#include "update/chunking/ChunkIdPool.h"
#include "update/chunking/Chunkers.h"
#include "update/chunking/GearTable.h"

namespace Tarn {

Maybe<void> ValidateChunkingParameters(const ChunkingParameters& parameters) {
    const auto [version, minimum, average, maximum] = parameters;
    if (version == 0 || version > kLatestChunkingVersion) {
        return MakeFailure(FailureCode::InvalidArgument, "Invalid chunking version {version}", version);
    }
    if (minimum < kGearHashSpan || average < minimum || maximum < average || maximum > kMaxChunkSize) {
        return Failure(FailureCode::InvalidArgument, "Invalid chunking parameters");
    }
    return kSuccess;
}

namespace {

// Doubling pushes old bytes out, so the hash depends on the last kGearHashSpan bytes only.
uint32_t Roll(uint32_t hash, uint8_t byte) { return 2 * hash + kGearTable[byte]; }

// The hash at a position, which holds no more than the kGearHashSpan bytes before it.
uint32_t HashBefore(const uint8_t* bytes, uint32_t position) {
    uint32_t hash = 0;
    for (uint32_t i = position - kGearHashSpan; i < position; ++i) hash = Roll(hash, bytes[i]);
    return hash;
}

// Rolls the hash over [from, to) and returns the position after the first byte that clears the mask, or 0.
uint32_t SearchBytes(const uint8_t* bytes, uint32_t from, uint32_t to, uint32_t mask, uint32_t& rolling) {
    uint32_t hash = rolling;
    for (uint32_t i = from; i < to; ++i) {
        hash = Roll(hash, bytes[i]);
        if ((hash & mask) == 0) return i + 1;
    }
    rolling = hash;
    return 0;
}

// SearchBytes in blocks, whose loop keeps no position for each byte: the block that holds a cut is searched again.
uint32_t Search(const uint8_t* bytes, uint32_t from, uint32_t to, uint32_t mask, uint32_t& rolling) {
    constexpr uint32_t kBlock = 8;
    uint32_t hash = rolling;
    uint32_t i = from;
    for (; to - i >= kBlock; i += kBlock) {
        uint32_t next = hash;
#pragma GCC unroll 8
        for (uint32_t k = 0; k < kBlock; ++k) {
            next = Roll(next, bytes[i + k]);
            if ((next & mask) == 0) [[unlikely]] {
                return SearchBytes(bytes, i, i + kBlock, mask, hash);
            }
        }
        hash = next;
    }
    rolling = hash;
    return SearchBytes(bytes, i, to, mask, rolling);
}

// Where the loose mask gives way to the strict one: near the average size, a multiple of 4 past the minimum.
uint32_t LooseSearchEnd(uint32_t limit, const ChunkingParameters& parameters) {
    const uint32_t minimum = parameters.minChunkSize;
    const uint32_t end = std::min(parameters.chunkSize, limit / 4 * 4);
    if (end <= minimum) return minimum;
    return std::min(limit, minimum + (end - minimum + 3) / 4 * 4);
}

// What a search that reached the end of the held bytes has ruled out, so that the search of the same chunk over more
// bytes goes on from there.
struct SearchProgress {
    uint32_t searchedEnd = 0;  // no position before it cuts under the masks of that search; 0 before any search
    uint32_t looseEnd = 0;     // that search's
};

// The cut, or the limit when there is none before it. A cut at the limit is no more final than none, since the caller
// may read on and search again, so its position is searched again too.
uint32_t Searched(uint32_t cut, uint32_t limit, uint32_t looseEnd, SearchProgress& progress) {
    if (cut != 0 && cut < limit) return cut;
    progress = {cut == limit ? limit - 1 : limit, looseEnd};
    return limit;
}

// FindCutPoint, going on from the progress of the search over fewer of the same bytes.
uint32_t FindCut(std::string_view bytes, const ChunkingParameters& parameters, SearchProgress& progress) {
    const uint32_t minimum = parameters.minChunkSize;
    const auto limit = static_cast<uint32_t>(std::min<size_t>(bytes.size(), parameters.maxChunkSize));
    if (limit <= minimum) return limit;

    const uint32_t averageMask = std::bit_floor(parameters.chunkSize) - 1;
    const uint32_t looseMask = averageMask >> 2;
    const uint32_t strictMask = averageMask << 2 | 3;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t looseEnd = LooseSearchEnd(limit, parameters);

    // The loose end only grows with the limit. Positions that the last search held to the strict mask and this one
    // holds to the loose mask are searched again; the loose mask clears whatever the strict mask clears.
    uint32_t from = minimum;
    if (progress.searchedEnd == 0) {
        if ((HashBefore(data, minimum) & looseMask) == 0) return minimum;
    } else {
        from = progress.looseEnd < looseEnd ? std::min(progress.looseEnd, progress.searchedEnd) : progress.searchedEnd;
    }
    uint32_t hash = HashBefore(data, from);
    if (from < looseEnd) {
        const uint32_t cut = Search(data, from, looseEnd, looseMask, hash);
        if (cut != 0) return Searched(cut, limit, looseEnd, progress);
        from = looseEnd;
    }
    return Searched(Search(data, from, limit, strictMask, hash), limit, looseEnd, progress);
}

}  // namespace

uint32_t FindCutPoint(std::string_view bytes, const ChunkingParameters& parameters) {
    SearchProgress progress;
    return FindCut(bytes, parameters, progress);
}

ChunkerRegistry CreateChunkerRegistry() {
    return {{kPakFormat, PakChunker},
            {kWadFormat, WadChunker},
            {kPeFormat, PeChunker},
            {kFixedSizeFormat, FixedSizeChunker},
            {kAlternateFixedSizeFormat, FixedSizeChunker},
            {kUnityArchiveFormat, UnityArchiveChunker},
            {kRiffFormat, RiffChunker},
            {kWwiseBankFormat, WwiseBankChunker}};
}

ChunkingEngine::ChunkingEngine(const ChunkerRegistry& registry, const ChunkingParameters& parameters,
                               std::string_view key, ChunkIdPool* ids, const CancellationToken* stop)
    : registry_(registry),
      parameters_(parameters),
      key_(key),
      ids_(ids),
      stop_(stop),
      window_(std::make_unique_for_overwrite<char[]>(parameters.maxChunkSize)) {}

Maybe<void> ChunkingEngine::ChunkFileContent(uint64_t fileSize, uint8_t format, ReadAt read, ChunkFound chunkFound) {
    const ChunkingContext context = {.parameters = parameters_,
                                     .read = std::move(read),
                                     .chunkFound = std::move(chunkFound),
                                     .chunkRegion = std::bind_front(&ChunkingEngine::ChunkRegion, this),
                                     .key = key_};
    return ChunkRegion(context, format, 0, fileSize);
}

Maybe<void> ChunkingEngine::ChunkRegion(const ChunkingContext& context, uint8_t format, uint64_t start, uint64_t end) {
    const auto chunker = registry_.find(format);
    return chunker != registry_.end() ? chunker->second(context, start, end) : ChunkByContent(context, start, end);
}

namespace {

// Hands the chunks of a region on in order. With a pool, their IDs are computed on its threads, a run of chunks at a
// time, while the search goes on; the bytes of each chunk stay where they are until its ID is known.
class ChunkOrder {
public:
    static constexpr auto kRunBytes = static_cast<size_t>(256 * kKiB);  // one job's, so that a wake-up is worth it
    static constexpr uint32_t kMaxRuns = 6;                             // waiting at once, besides the one being cut

    // Without a pool, IDs are computed here and the buffer is not needed.
    ChunkOrder(const ChunkingContext& context, ChunkIdPool* pool, std::shared_ptr<const char[]> buffer,
               const CancellationToken* stop)
        : context_(context),
          pool_(pool),
          buffer_(std::move(buffer)),
          stop_(stop),
          maxRuns_(pool != nullptr ? std::min(pool->Threads(), kMaxRuns) + 1 : 0) {}
    ChunkOrder(const ChunkOrder&) = delete;
    ChunkOrder& operator=(const ChunkOrder&) = delete;
    // A job that a thread of the pool still runs keeps the buffer until it is done.
    ~ChunkOrder() {
        for (const Run& run : pending_) run.ids->Drop();
    }

    // What chunks usually wait with at most; with more, cutting waits until their IDs are known.
    static size_t WaitingBytes(size_t maxChunkSize) { return (kMaxRuns + 2) * kRunBytes + maxChunkSize; }

    Maybe<void> Add(uint64_t offset, std::string_view bytes) {
        const uint8_t version = context_.parameters.version;
        const auto size = static_cast<uint32_t>(bytes.size());
        if (pool_ == nullptr) return context_.chunkFound(ChunkIdHash(bytes, version), offset, size);

        if (!open_.sizes.empty() && bytes.data() != open_.bytes + open_.size) Submit();  // the window moved
        if (open_.sizes.empty()) open_ = {.offset = offset, .bytes = bytes.data()};
        open_.sizes.push_back(size);
        open_.size += size;
        if (open_.size >= kRunBytes) Submit();
        while (!pending_.empty() && pending_.front().ids->IsDone()) TARN_TRY(HandOnFirst());
        if (pending_.size() <= maxRuns_) return kSuccess;
        // This thread hashes the newest run that no thread has begun, or else waits for the oldest.
        for (auto run = pending_.rbegin(); run != pending_.rend(); ++run) {
            if (run->ids->TryRun()) return kSuccess;
        }
        return HandOnFirst();
    }

    // Makes sure that no thread needs the bytes in [at, at + size) any more, so that they may change: the IDs of every
    // chunk that lies in them are known once it returns. The window comes back to the front of the buffer at a
    // different place on each lap, so the runs that lie there need not be the oldest.
    Maybe<void> Free(const char* at, size_t size) {
        const auto overlaps = [&](const Run& run) { return run.bytes < at + size && at < run.bytes + run.size; };
        if (!open_.sizes.empty() && overlaps(open_)) Submit();
        for (const Run& run : pending_) {
            if (overlaps(run)) TARN_TRY(run.ids->Finish(stop_));
        }
        return kSuccess;
    }

    // Hands on every chunk added so far.
    Maybe<void> Flush() {
        if (!open_.sizes.empty()) Submit();
        while (!pending_.empty()) TARN_TRY(HandOnFirst());
        return kSuccess;
    }

private:
    struct Run {
        uint64_t offset = 0;
        const char* bytes = nullptr;
        uint64_t size = 0;
        std::vector<uint32_t> sizes;
        std::shared_ptr<ChunkIdJob> ids;
    };

    void Submit() {
        open_.ids = pool_->Submit(buffer_, open_.bytes, open_.sizes, context_.parameters.version);
        pending_.push_back(std::exchange(open_, {}));
    }

    Maybe<void> HandOnFirst() {
        const Run run = std::move(pending_.front());
        pending_.pop_front();
        if (Maybe<void> finished = run.ids->Finish(stop_); !finished) return finished;
        const std::vector<uint64_t>& ids = run.ids->Ids();
        uint64_t offset = run.offset;
        for (size_t i = 0; i < ids.size(); offset += run.sizes[i++]) {
            TARN_TRY(context_.chunkFound(ids[i], offset, run.sizes[i]));
        }
        return kSuccess;
    }

    const ChunkingContext& context_;
    ChunkIdPool* const pool_;
    const std::shared_ptr<const char[]> buffer_;
    const CancellationToken* const stop_;
    const size_t maxRuns_;
    Run open_;  // not yet submitted
    std::deque<Run> pending_;
};

}  // namespace

std::shared_ptr<char[]> ChunkingEngine::ParallelBuffer(size_t size) {
    // A job that the last region gave up on may still read the old one.
    if (!parallelBuffer_ || parallelBuffer_.use_count() > 1) {
        parallelBuffer_ = std::make_shared_for_overwrite<char[]>(size);
    }
    return parallelBuffer_;
}

// A cut depends on how many bytes its search sees, so the window's size and the moments at which it is refilled are
// part of the chunking format: reading further ahead would change published chunk IDs. The window may sit anywhere in
// a larger buffer, though, which lets the bytes of chunks that wait for their IDs stay behind it.
Maybe<void> ChunkingEngine::ChunkByContent(const ChunkingContext& context, uint64_t start, uint64_t end) {
    const size_t capacity = parameters_.maxChunkSize;
    const bool parallel = ids_ != nullptr && end - start > capacity + ChunkOrder::WaitingBytes(capacity);
    const size_t size = parallel ? capacity + ChunkOrder::WaitingBytes(capacity) : capacity;
    std::shared_ptr<char[]> shared = parallel ? ParallelBuffer(size) : nullptr;
    const std::span<char> buffer(parallel ? shared.get() : window_.get(), size);
    ChunkOrder chunks(context, parallel ? ids_ : nullptr, std::move(shared), stop_);
    size_t heldStart = 0;                     // in the buffer
    std::string_view held(buffer.data(), 0);  // read, but not yet part of a chunk
    SearchProgress progress;                  // of the chunk that the held bytes begin
    for (uint64_t readEnd = start; readEnd < end;) {
        const auto count = static_cast<size_t>(std::min<uint64_t>(end - readEnd, capacity - held.size()));
        if (buffer.size() - heldStart < capacity) {  // the window goes back to the front
            TARN_TRY(chunks.Free(buffer.data(), held.size() + count));
            std::memmove(buffer.data(), held.data(), held.size());
            heldStart = 0;
        } else {
            TARN_TRY(chunks.Free(buffer.data() + heldStart + held.size(), count));
        }
        if (Maybe<void> read = context.read(readEnd, buffer.subspan(heldStart + held.size(), count)); !read) {
            TARN_TRY(chunks.Flush());  // the chunks found before the read are reported before its failure
            return read;
        }
        readEnd += count;
        held = {buffer.data() + heldStart, held.size() + count};

        while (!held.empty()) {
            const uint32_t size = FindCut(held, context.parameters, progress);
            const bool needsMoreBytes = size == held.size() && size < capacity && readEnd < end;
            if (needsMoreBytes) break;
            progress = {};
            TARN_TRY(chunks.Add(readEnd - held.size(), held.substr(0, size)));
            held.remove_prefix(size);
            heldStart += size;
        }
    }
    return chunks.Flush();
}

}  // namespace Tarn
