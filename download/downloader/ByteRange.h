#pragma once

#include <cstdint>
#include <vector>

#include "core/Buffer.h"

namespace Tarn {

struct ByteRange {
    uint64_t offset = 0;
    uint64_t size = 0;

    uint64_t End() const { return offset + size; }
    bool operator==(const ByteRange&) const = default;
};

// The bytes of a list of ranges: one buffer for each, in the same order.
using RangeBuffers = std::vector<Buffer>;

}  // namespace Tarn
