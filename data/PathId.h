// Entry header.
#pragma once

#include <cstdint>
#include <string_view>

namespace Tarn {

// The key by which a manifest's files, the plan and the patch database meet: XXH64 of a path relative to the install
// root, with "/" between its components and no case folding.
uint64_t PathIdHash(std::string_view relativePath);

}  // namespace Tarn
