#pragma once

#include <zstd.h>

#include <string>
#include <string_view>

#include "core/Maybe.h"
#include "core/Ownership.h"

namespace Tarn::Publish {

// Makes one zstd frame after another, on one thread.
class Compressor {
public:
    Maybe<std::string> Compress(std::string_view data) {
        std::string frame(ZSTD_compressBound(data.size()), '\0');
        const size_t size =
            ZSTD_compressCCtx(context_.get(), frame.data(), frame.size(), data.data(), data.size(), kLevel);
        if (ZSTD_isError(size)) return MakeFailure("Error compressing data: {error}", ZSTD_getErrorName(size));
        frame.resize(size);
        frame.shrink_to_fit();
        return frame;
    }

private:
    // Above zstd's default: a release is compressed once and downloaded many times.
    static constexpr int kLevel = 9;

    Owned<ZSTD_CCtx, ZSTD_freeCCtx> context_{ZSTD_createCCtx()};
};

}  // namespace Tarn::Publish
