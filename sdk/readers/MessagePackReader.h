#pragma once

#include <cstddef>
#include <string_view>

#include "sdk/binding/BindingResult.h"

namespace Tarn {

struct MessagePackResult {
    BindingResult result;
    size_t consumed = 0;  // less than the input's size when more follows the value
};

// Reads the first MessagePack value of `bytes`. No bytes give an empty value.
//
// Fixints and the int formats become signed, the uint formats unsigned. Truncated input, extension types, map keys
// that are no strings and nesting beyond kMaxNestingDepth fail with the position. Memory use follows the input's size,
// never a count that it declares.
MessagePackResult ParseMessagePack(std::string_view bytes);

// Whether the first byte opens a map or an array.
bool LooksLikeMessagePackContainer(std::string_view bytes);

}  // namespace Tarn
