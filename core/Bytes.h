// Byte buffers are std::string and their views std::string_view. This header reads and writes integers in them.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>

namespace Tarn {

static_assert(std::endian::native == std::endian::little);

inline constexpr uint64_t kKiB = 1024;
inline constexpr uint64_t kMiB = 1024 * kKiB;
inline constexpr uint64_t kGiB = 1024 * kMiB;

constexpr uint16_t ByteSwap16(uint16_t value) { return __builtin_bswap16(value); }
constexpr uint32_t ByteSwap32(uint32_t value) { return __builtin_bswap32(value); }
constexpr uint64_t ByteSwap64(uint64_t value) { return __builtin_bswap64(value); }

// The caller has checked that sizeof(T) bytes are there; they need no alignment.
template <std::integral T>
T LoadLittleEndian(const void* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <std::integral T>
T LoadBigEndian(const void* bytes) {
    const T value = LoadLittleEndian<T>(bytes);
    if constexpr (sizeof(T) == 2) return static_cast<T>(ByteSwap16(value));
    if constexpr (sizeof(T) == 4) return static_cast<T>(ByteSwap32(value));
    if constexpr (sizeof(T) == 8) return static_cast<T>(ByteSwap64(value));
    return value;
}

template <std::integral T>
void AppendLittleEndian(std::string& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace Tarn
