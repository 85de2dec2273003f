#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Tarn::Testing {

// Incompressible bytes, the same for the same seed on every platform.
std::string RandomBytes(size_t size, uint64_t seed);

// Polls until the condition holds. Gives up and returns false only after a time that no healthy run comes near.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition);

}  // namespace Tarn::Testing
