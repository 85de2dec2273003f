// Entry header.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "TarnPatching/Update/chunking/ChunkerRegistry.h"

namespace Tarn {

// Cuts files into chunks, one at a time and on one thread.
class ChunkingEngine {
public:
    // The parameters must be valid. The registry and the key's bytes must outlive the engine.
    ChunkingEngine(const ChunkerRegistry& registry, const ChunkingParameters& parameters, std::string_view key = {});

    // Reports the chunks of a file in order. The first failure, of a callable or of the format's chunker, ends it.
    Maybe<void> ChunkFileContent(uint64_t fileSize, uint8_t format, ReadAt read, ChunkFound chunkFound);

private:
    Maybe<void> ChunkRegion(const ChunkingContext& context, uint8_t format, uint64_t start, uint64_t end);
    Maybe<void> ChunkByContent(const ChunkingContext& context, uint64_t start, uint64_t end);

    const ChunkerRegistry& registry_;
    const ChunkingParameters parameters_;
    const std::string_view key_;
    const std::unique_ptr<char[]> window_;  // of the maximum chunk size
};

}  // namespace Tarn
