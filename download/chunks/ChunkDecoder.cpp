#include "download/chunks/ChunkDecoder.h"

#include <zstd.h>

#include <algorithm>
#include <new>
#include <utility>

#include "data/ChunkId.h"

namespace Tarn {

ChunkDecoder::ChunkDecoder(std::shared_ptr<BufferPool> buffers)
    : context_(ZSTD_createDCtx(), ZSTD_freeDCtx), buffers_(std::move(buffers)) {
    if (!context_) throw std::bad_alloc();
}

Maybe<Buffer> ChunkDecoder::DecompressAndVerifyChunk(std::string_view compressed, uint64_t chunkId,
                                                     uint32_t uncompressedSize, uint8_t hashType) {
    Buffer data = buffers_->Allocate(uncompressedSize);
    const size_t status =
        ZSTD_decompressDCtx(context_.get(), data.data(), data.size(), compressed.data(), compressed.size());
    if (ZSTD_isError(status)) {
        return MakeFailure(FailureCode::DownloadedCorruptData, "Error decompressing chunk {chunkId@hex}: {error}",
                           chunkId, ZSTD_getErrorName(status));
    }
    // A frame that is too short ends in zeros, which the ID check sees.
    std::fill(data.data() + status, data.data() + data.size(), '\0');
    if (const uint64_t id = ChunkIdHash(data.View(), hashType); id != chunkId) {
        return MakeFailure(FailureCode::DownloadedCorruptData,
                           "Error verifying chunk {chunkId@hex}: Invalid ID {id@hex}", chunkId, id);
    }
    return data;
}

}  // namespace Tarn
