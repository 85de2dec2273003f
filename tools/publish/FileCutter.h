#pragma once

#include <cstdint>
#include <vector>

#include "tools/publish/ReleaseSource.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn::Publish {

// A chunk and where its bytes can be read.
struct SourceChunk {
    const SourceFile* file = nullptr;
    uint64_t offset = 0;
    uint64_t id = 0;
    uint32_t size = 0;
};

struct CutFile {
    const SourceFile* source = nullptr;
    uint8_t format = kPlainFormat;  // of the chunker that did the cutting
    std::vector<SourceChunk> chunks;
};

// Cuts every file as the rechunker would, on all cores. A file that its format's chunker refuses is cut plainly, so
// only reading can fail. The parameters must be valid, and the results point into the source.
Maybe<std::vector<CutFile>> CutFiles(PatchFileSystem& fileSystem, const ReleaseSource& source,
                                     const ChunkingParameters& parameters);

}  // namespace Tarn::Publish
