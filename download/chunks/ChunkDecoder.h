#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/Buffer.h"
#include "core/Bytes.h"
#include "core/Maybe.h"

struct ZSTD_DCtx_s;

namespace Tarn {

// Turns compressed chunks into proven data, reusing one zstd context. For one thread at a time.
class ChunkDecoder {
public:
    ChunkDecoder() : ChunkDecoder(std::make_shared<BufferPool>(kMiB)) {}
    // Decoders of one stream share their buffers, which then die in about the order in which they were cut.
    explicit ChunkDecoder(std::shared_ptr<BufferPool> buffers);

    // Fails with DownloadedCorruptData unless the bytes decompress to the chunk of that ID and size.
    Maybe<Buffer> DecompressAndVerifyChunk(std::string_view compressed, uint64_t chunkId, uint32_t uncompressedSize,
                                           uint8_t hashType);

private:
    std::unique_ptr<ZSTD_DCtx_s, size_t (*)(ZSTD_DCtx_s*)> context_;
    std::shared_ptr<BufferPool> buffers_;
};

}  // namespace Tarn
