/*
 * Hashes the path's bytes as given; stored IDs depend on the seed.
 */
#include "data/PathId.h"

#include <xxhash.h>

namespace Tarn {

uint64_t PathIdHash(std::string_view relativePath) { return XXH64(relativePath.data(), relativePath.size(), 0); }

}  // namespace Tarn
