// Entry header.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/Bytes.h"

namespace Tarn {

// The hash types run from 1 to this. A release's chunking version is also its hash type.
inline constexpr uint8_t kLatestChunkingVersion = 3;

inline constexpr uint32_t kMaxChunkSize = 8 * kMiB;
inline constexpr uint32_t kMaxCompressedChunkSize = kMaxChunkSize + 32 * kKiB;

// The ID of a chunk's uncompressed bytes: the first 8 bytes, little-endian, of
//   type 1  their SHA-512,
//   type 2  their SHA-256,
//   type 3  PBKDF2-HMAC-SHA256 with their SHA-256 as the password, no salt and 32 iterations.
// Any other type gives 0, which names no chunk. Any thread may call it.
uint64_t ChunkIdHash(std::string_view data, uint8_t hashType);

}  // namespace Tarn
