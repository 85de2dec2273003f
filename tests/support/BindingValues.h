// Short ways to write and to compare BindingValues. A test that includes this links qel_sdk.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/CheckedFormat.h"
#include "sdk/readers/JsonReader.h"

namespace Tarn {
namespace Testing {

// Throws, and so fails the test, when the text is no JSON.
inline BindingValue Json(std::string_view text) {
    BindingResult result = ParseJsonText(text);
    if (!result.IsOk()) throw std::invalid_argument(std::string(result.GetError()));
    return std::move(result.Value());
}

// A text that shows every kind: {a: [null, true, -1, 1u, 1.5f, 'text', blob(AQI=), enum(2)]}
inline std::string Show(const BindingValue& value) {
    std::string children;
    const auto add = [&children](const std::string& child) { children += (children.empty() ? "" : ", ") + child; };
    for (const BindingValue& element : value.Elements()) add(Show(element));
    for (const auto& [name, field] : value.Fields()) add(name + ": " + Show(field));

    switch (value.GetKind()) {
        case BindingValueKind::Empty:
            return "null";
        case BindingValueKind::Unsigned:
            return value.ToText() + "u";
        case BindingValueKind::Float:
            return CheckedFormat("%gf", value.GetFloat());
        case BindingValueKind::String:
            return "'" + value.ToText() + "'";
        case BindingValueKind::Blob:
            return "blob(" + value.ToText() + ")";
        case BindingValueKind::Enum:
            return "enum(" + value.ToText() + ")";
        case BindingValueKind::Collection:
            return "[" + children + "]";
        case BindingValueKind::Structure:
            return "{" + children + "}";
        default:
            return value.ToText();
    }
}

// The value, or the message of a failure.
inline std::string Show(const BindingResult& result) {
    return result.IsOk() ? Show(result.Value()) : std::string(result.GetError());
}

}  // namespace Testing

inline void PrintTo(const BindingValue& value, std::ostream* out) { *out << Testing::Show(value); }

}  // namespace Tarn
