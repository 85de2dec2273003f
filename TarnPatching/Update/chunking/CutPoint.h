#pragma once

#include <cstdint>
#include <string_view>

#include "TarnPatching/Update/chunking/ChunkingContext.h"

namespace Tarn {

// How many bytes the rolling hash depends on, and so the least minimum chunk size.
inline constexpr uint32_t kGearHashSpan = 32;

// The length of the chunk that these bytes begin with; all of them, up to the maximum size, when they hold no cut.
// Published chunk IDs depend on every detail of this rule. The parameters must be valid.
uint32_t FindCutPoint(std::string_view bytes, const ChunkingParameters& parameters);

}  // namespace Tarn
