// SHA-256 and the key derivation built on it. Neither allocates nor keeps state, so any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace Tarn {

using Sha256Digest = std::array<char, 32>;

Sha256Digest Sha256(std::string_view data);

// Fills the output with PBKDF2 (RFC 8018) over HMAC-SHA256. Fewer than one iteration count as one.
void Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int32_t iterations, std::span<char> output);

}  // namespace Tarn
