// Entry header.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/Maybe.h"
#include "core/text/Strings.h"

namespace Tarn {

struct ChunkingParameters {
    uint8_t version = 0;  // also the hash type of the chunk IDs
    uint32_t minChunkSize = 0;
    uint32_t chunkSize = 0;
    uint32_t maxChunkSize = 0;

    bool operator==(const ChunkingParameters&) const = default;
};

// Fails with InvalidArgument unless the version is 1 to 3 and 32 <= minimum <= average <= maximum <= 8 MiB.
// Nothing may be chunked with parameters that fail this.
Maybe<void> ValidateChunkingParameters(const ChunkingParameters& parameters);

// The stored number of a file's chunker. A number that is not listed here means plain chunking.
enum ChunkerFormat : uint8_t {
    kPlainFormat = 0,
    kPakFormat = 1,
    kWadFormat = 2,
    kPeFormat = 3,
    kFixedSizeFormat = 4,
    kAlternateFixedSizeFormat = 5,
    kUnityArchiveFormat = 6,
    kRiffFormat = 7,
    kWwiseBankFormat = 8,
};

// Receives a file's chunks in order. Its failure ends the file.
using ChunkFound = std::function<Maybe<void>(uint64_t chunkId, uint64_t offset, uint32_t size)>;

// All that a chunker sees of the file it cuts. The callables run on the chunker's thread.
struct ChunkingContext {
    ChunkingParameters parameters;
    ReadAt read;
    ChunkFound chunkFound;
    std::function<Maybe<void>(const ChunkingContext& context, uint8_t format, uint64_t start, uint64_t end)>
        chunkRegion;
    std::string_view key;  // for a format with an encrypted index
};

}  // namespace Tarn
