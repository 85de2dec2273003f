#pragma once

#include <string_view>

#include "sdk/binding/BindingResult.h"

namespace Tarn {

// Reads one YAML document from UTF-8 text, resolving scalars by the rules of YAML 1.1. A text without a document gives
// an empty value.
//
// Mapping keys must be strings. An alias copies the anchored value. Bad syntax, a second document, nesting beyond
// kMaxNestingDepth and aliases that multiply the document beyond reason fail the read.
BindingResult ParseYamlText(std::string_view text);

// Whether "---" follows the leading spaces.
bool LooksLikeYamlDocument(std::string_view text);

}  // namespace Tarn
