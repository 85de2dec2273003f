#pragma once

#include <string_view>

#include "sdk/binding/BindingResult.h"

namespace Tarn {

inline constexpr std::string_view kYamlStringTag = "tag:yaml.org,2002:str";

// Sets `target` from a scalar, by its tag or, when the tag is empty, by the look of an unquoted text. An unsupported
// tag and a text that its number tag doesn't fit fail `result`.
void YamlScalarToValue(BindingResult& result, BindingValue& target, std::string_view tag, std::string_view text,
                       bool quoted);

}  // namespace Tarn
