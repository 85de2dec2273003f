#pragma once

#include <cstddef>
#include <span>

namespace Tarn {

// The name of an enumerator, from a list in the order of the numbers. A number from outside may lie beyond the list.
template <class Enum>
constexpr const char* EnumName(Enum value, std::span<const char* const> names, const char* unknown = "") {
    const auto index = static_cast<size_t>(value);
    return index < names.size() ? names[index] : unknown;
}

}  // namespace Tarn
