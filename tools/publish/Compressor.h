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
    // A release is compressed once and downloaded many times, so the high level is worth its time. It loses on data
    // that has only chance repetitions, though: those short matches make a frame larger and half as fast to decode.
    Maybe<std::string> Compress(std::string_view data) {
        TARN_ASSIGN(std::string quick, CompressAt(ZSTD_CLEVEL_DEFAULT, data));
        TARN_ASSIGN(std::string thorough, CompressAt(kHighLevel, data));
        return std::move(thorough.size() < quick.size() ? thorough : quick);
    }

private:
    static constexpr int kHighLevel = 9;

    Maybe<std::string> CompressAt(int level, std::string_view data) {
        std::string frame(ZSTD_compressBound(data.size()), '\0');
        const size_t size =
            ZSTD_compressCCtx(context_.get(), frame.data(), frame.size(), data.data(), data.size(), level);
        if (ZSTD_isError(size)) return MakeFailure("Error compressing data: {error}", ZSTD_getErrorName(size));
        frame.resize(size);
        frame.shrink_to_fit();
        return frame;
    }

    Owned<ZSTD_CCtx, ZSTD_freeCCtx> context_{ZSTD_createCCtx()};
};

}  // namespace Tarn::Publish
