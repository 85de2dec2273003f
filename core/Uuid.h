#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Tarn {

using Uuid = std::array<uint8_t, 16>;

// A random UUID from the system's generator.
Uuid CreateUuid();

// The bytes in storage order: "00010203-0405-0607-0809-0a0b0c0d0e0f".
std::string FormatUuidText(const Uuid& uuid);

}  // namespace Tarn
