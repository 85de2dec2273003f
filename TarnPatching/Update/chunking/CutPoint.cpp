#include "TarnPatching/Update/chunking/CutPoint.h"

#include <algorithm>
#include <bit>

#include "TarnPatching/Update/chunking/GearTable.h"

namespace Tarn {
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

}  // namespace Tarn
