#include "TarnPatching/Update/chunking/ChunkingEngine.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "TarnPatching/Data/release/ChunkId.h"
#include "TarnPatching/Update/chunking/CutPoint.h"

namespace Tarn {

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
