// Entry header.
// Cutting files into chunks: the parameters, the rolling hash's cut points, the chunkers by format and the engine
// that drives them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>

#include "core/Bytes.h"
#include "core/CancellationToken.h"
#include "core/Maybe.h"
#include "core/Strings.h"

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

// How many bytes the rolling hash depends on, and so the least minimum chunk size.
inline constexpr uint32_t kGearHashSpan = 32;

// The length of the chunk that these bytes begin with; all of them, up to the maximum size, when they hold no cut.
// Published chunk IDs depend on every detail of this rule. The parameters must be valid.
uint32_t FindCutPoint(std::string_view bytes, const ChunkingParameters& parameters);

// Splits [start, end) of a file along its structure and passes the regions, adjacent and in order, to the context's
// chunkRegion as kPlainFormat. A part that moves inside the file thus keeps its chunks. A malformed file fails without
// a code. Chunkers keep no state, so several threads may run one at once.
using Chunker = std::function<Maybe<void>(const ChunkingContext& context, uint64_t start, uint64_t end)>;

// By ChunkerFormat. A chunker under kPlainFormat would be handed its own regions.
using ChunkerRegistry = std::unordered_map<uint8_t, Chunker>;

// Every format that releases use.
ChunkerRegistry CreateChunkerRegistry();

class ChunkIdPool;

// Cuts files into chunks, one at a time and on one thread.
class ChunkingEngine {
public:
    // The parameters must be valid. The registry, the key's bytes, the pool and the token must outlive the engine.
    // With a pool, the IDs of the chunks of a large region are computed on its threads while this one searches on;
    // chunks are still reported in order on this thread, with the same failures. Once the token is set, a wait for
    // the pool ends the file with Cancelled.
    ChunkingEngine(const ChunkerRegistry& registry, const ChunkingParameters& parameters, std::string_view key = {},
                   ChunkIdPool* ids = nullptr, const CancellationToken* stop = nullptr);

    // Reports the chunks of a file in order. The first failure, of a callable or of the format's chunker, ends it.
    Maybe<void> ChunkFileContent(uint64_t fileSize, uint8_t format, ReadAt read, ChunkFound chunkFound);

private:
    Maybe<void> ChunkRegion(const ChunkingContext& context, uint8_t format, uint64_t start, uint64_t end);
    Maybe<void> ChunkByContent(const ChunkingContext& context, uint64_t start, uint64_t end);
    std::shared_ptr<char[]> ParallelBuffer(size_t size);

    const ChunkerRegistry& registry_;
    const ChunkingParameters parameters_;
    const std::string_view key_;
    ChunkIdPool* const ids_;
    const CancellationToken* const stop_;
    const std::unique_ptr<char[]> window_;  // of the maximum chunk size
    // Made for the first region that is cut in parallel, and shared with the jobs that read it.
    std::shared_ptr<char[]> parallelBuffer_;
};

}  // namespace Tarn
