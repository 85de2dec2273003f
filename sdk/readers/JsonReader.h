// Entry header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/binding/BindingResult.h"

namespace Tarn {

// Reads one JSON document, which ends with the text or at its first NUL, past a UTF-8 byte order mark at its start. A
// blank text gives an empty value.
//
// An integer becomes unsigned, or signed when it has a minus sign; any other number becomes a float. A repeated member
// name writes the same field again: objects merge, arrays append and null changes nothing. Bad syntax and nesting
// beyond kMaxNestingDepth fail with the reason and the byte offset; a text in UTF-16 fails saying so.
BindingResult ParseJsonText(std::string_view text);

// The same for the content of the file at a UTF-8 path. Fails, with the reason, when the file can't be read whole, or
// when it holds more than `maxSize` bytes, of which it reads no more than that. A FIFO, a socket or a device is not
// read.
BindingResult ReadAndParseFile(const std::string& path, uint64_t maxSize = UINT64_MAX);

// Whether the first character after leading spaces opens an object or an array.
bool LooksLikeJson(std::string_view text);

}  // namespace Tarn
