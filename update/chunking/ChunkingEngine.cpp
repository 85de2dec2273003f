#include "update/chunking/ChunkingEngine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "data/ChunkId.h"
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

// Rolls the hash over [from, to) and returns the position after the first byte that clears the mask, or 0.
uint32_t Search(const uint8_t* bytes, uint32_t from, uint32_t to, uint32_t mask, uint32_t& rolling) {
    uint32_t hash = rolling;
#pragma GCC unroll 8
    for (size_t i = from; i < to; ++i) {
        hash = Roll(hash, bytes[i]);
        if ((hash & mask) == 0) [[unlikely]] {
            return i + 1;
        }
    }
    rolling = hash;
    return 0;
}

// Where the loose mask gives way to the strict one: near the average size, a multiple of 4 past the minimum.
uint32_t LooseSearchEnd(uint32_t limit, const ChunkingParameters& parameters) {
    const uint32_t minimum = parameters.minChunkSize;
    const uint32_t end = std::min(parameters.chunkSize, limit / 4 * 4);
    if (end <= minimum) return minimum;
    return std::min(limit, minimum + (end - minimum + 3) / 4 * 4);
}

}  // namespace

uint32_t FindCutPoint(std::string_view bytes, const ChunkingParameters& parameters) {
    const uint32_t minimum = parameters.minChunkSize;
    const auto limit = static_cast<uint32_t>(std::min<size_t>(bytes.size(), parameters.maxChunkSize));
    if (limit <= minimum) return limit;

    const uint32_t averageMask = std::bit_floor(parameters.chunkSize) - 1;
    const uint32_t looseMask = averageMask >> 2;
    const uint32_t strictMask = averageMask << 2 | 3;

    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint32_t hash = 0;
    for (uint32_t i = minimum - kGearHashSpan; i < minimum; ++i) hash = Roll(hash, data[i]);
    if ((hash & looseMask) == 0) return minimum;

    const uint32_t looseEnd = LooseSearchEnd(limit, parameters);
    if (const uint32_t cut = Search(data, minimum, looseEnd, looseMask, hash)) return cut;
    if (const uint32_t cut = Search(data, looseEnd, limit, strictMask, hash)) return cut;
    return limit;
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
                               std::string_view key)
    : registry_(registry),
      parameters_(parameters),
      key_(key),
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

// A cut depends on how many bytes its search sees, so the window's size and the moments at which it is refilled are
// part of the chunking format: reading further ahead would change published chunk IDs.
Maybe<void> ChunkingEngine::ChunkByContent(const ChunkingContext& context, uint64_t start, uint64_t end) {
    const size_t capacity = parameters_.maxChunkSize;
    std::string_view held(window_.get(), 0);  // read, but not yet part of a chunk
    for (uint64_t readEnd = start; readEnd < end;) {
        std::memmove(window_.get(), held.data(), held.size());
        const auto count = static_cast<size_t>(std::min<uint64_t>(end - readEnd, capacity - held.size()));
        TARN_TRY(context.read(readEnd, {window_.get() + held.size(), count}));
        readEnd += count;
        held = {window_.get(), held.size() + count};

        while (!held.empty()) {
            const uint32_t size = FindCutPoint(held, context.parameters);
            const bool needsMoreBytes = size == held.size() && size < capacity && readEnd < end;
            if (needsMoreBytes) break;
            const uint64_t id = ChunkIdHash(held.substr(0, size), context.parameters.version);
            TARN_TRY(context.chunkFound(id, readEnd - held.size(), size));
            held.remove_prefix(size);
        }
    }
    return kSuccess;
}

}  // namespace Tarn
