// The encodings in which a request carries its values.
#pragma once

#include <string_view>

#include "sdk/binding/BindingResult.h"
#include "sdk/boundary/HostViews.h"

namespace Tarn {

// The decoded pairs of "a=1&b". A repeated name keeps its last value.
TextMap ParseQueryString(std::string_view query);

struct ParameterSource {
    std::string_view name;
    std::string_view functionName;
    std::string_view contentType;
    bool isContainer = false;  // then, without a content type, the text's first characters tell its encoding
};

// Reads MessagePack, JSON, YAML or a blob. Any other text stays a string, for the argument's own type to convert.
BindingResult DecodeParameter(std::string_view text, const ParameterSource& source);

// Reads MessagePack, JSON or YAML, and fails on any other content type.
BindingResult DecodeBody(std::string_view body, std::string_view contentType);

}  // namespace Tarn
