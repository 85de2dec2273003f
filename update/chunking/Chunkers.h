// The chunkers of the registry; Chunker (ChunkerRegistry.h) has their contract. Each one's file opens with the layout
// that it reads.
#pragma once

#include <cstdint>

#include "update/chunking/ChunkingEngine.h"

namespace Tarn {

// Chunks of the maximum size, whatever the contents.
Maybe<void> FixedSizeChunker(const ChunkingContext& context, uint64_t start, uint64_t end);
// Headers, image and signature of an executable, each in chunks of the maximum size.
Maybe<void> PeChunker(const ChunkingContext& context, uint64_t start, uint64_t end);

// The rest cut by content, afresh at every section, entry or block.
Maybe<void> RiffChunker(const ChunkingContext& context, uint64_t start, uint64_t end);
Maybe<void> WwiseBankChunker(const ChunkingContext& context, uint64_t start, uint64_t end);
Maybe<void> WadChunker(const ChunkingContext& context, uint64_t start, uint64_t end);
Maybe<void> UnityArchiveChunker(const ChunkingContext& context, uint64_t start, uint64_t end);
// An encrypted index needs the context's key. An index without records leaves the bytes before it out.
Maybe<void> PakChunker(const ChunkingContext& context, uint64_t start, uint64_t end);

}  // namespace Tarn
