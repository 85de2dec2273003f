// Named message templates, which keep a message and its fields in agreement. Placeholders take the values in order:
//
//   {path}          prints the value and stores it as the field "path"
//   {}              prints it and stores nothing
//   {secs:.3f}      prints it by a printf directive
//   {id@hex}        prints and stores 16 hexadecimal digits;  {n@str} stores the value as text
//   {stalled!}      stores it and prints nothing, not even the blanks before it
//   {#code}         adds the type to the field's name: "code_int"
//   {name?none}     prints "none" and stores nothing when the value is empty, false or 0
//   {{ and }}       are braces
#pragma once

#include <string>
#include <string_view>

#include "core/CheckedFormat.h"
#include "core/Field.h"
#include "core/StaticText.h"

namespace Tarn {

// Stores the values into the fields, and returns the positional template that renders the text from the same values.
std::string FormatNamed(std::string_view format, FormatArgs args, FieldMap& fields);

// Stores the values into the fields, and returns the text.
template <class... Values>
std::string RenderNamed(FieldMap& fields, StaticText format, const Values&... values) {
    const auto args = MakeFormatArgs(values...);
    return CheckedFormatCore(FormatNamed(format.c_str(), args, fields), args);
}

}  // namespace Tarn
