#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "TarnPatching/Update/chunking/ChunkingContext.h"

namespace Tarn {

// Splits [start, end) of a file along its structure and passes the regions, adjacent and in order, to the context's
// chunkRegion as kPlainFormat. A part that moves inside the file thus keeps its chunks. A malformed file fails without
// a code. Chunkers keep no state, so several threads may run one at once.
using Chunker = std::function<Maybe<void>(const ChunkingContext& context, uint64_t start, uint64_t end)>;

// By ChunkerFormat. A chunker under kPlainFormat would be handed its own regions.
using ChunkerRegistry = std::unordered_map<uint8_t, Chunker>;

// Every format that releases use.
ChunkerRegistry CreateChunkerRegistry();

}  // namespace Tarn
