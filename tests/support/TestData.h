#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Tarn::Testing {

// Incompressible bytes, the same for the same seed on every platform.
std::string RandomBytes(size_t size, uint64_t seed);

// The bytes with a little-endian value written over some of them.
template <class T>
std::string Overwrite(std::string bytes, size_t offset, T value) {
    return bytes.replace(offset, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
}

// Polls until the condition holds. Gives up and returns false only after a time that no healthy run comes near.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition);

}  // namespace Tarn::Testing
