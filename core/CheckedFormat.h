// Positional formatting that cannot be misused.
//
// "%1" is the first value in its default form; "%2$016llX" and "%s" are printf directives with and without a
// position; "%%" is a percent sign. The value's type decides the length modifier, and replaces a conversion that does
// not suit it. Whatever cannot be honoured (a missing value, say) ends the text at that point.
#pragma once

#include <string>
#include <string_view>

#include "core/FormatArg.h"

namespace Tarn {

// Longer texts are cut.
inline constexpr size_t kMaxFormattedLength = 4095;

std::string CheckedFormatCore(std::string_view format, FormatArgs args);
std::wstring CheckedFormatCore(std::wstring_view format, FormatArgs args);

template <class... Values>
std::string CheckedFormat(std::string_view format, const Values&... values) {
    return CheckedFormatCore(format, MakeFormatArgs(values...));
}

// The same in UTF-16: widths, precisions and the length limit count code units.
template <class... Values>
std::wstring CheckedFormatWide(std::wstring_view format, const Values&... values) {
    return CheckedFormatCore(format, MakeFormatArgs(values...));
}

// A release, bundle, chunk or path ID as text: 16 upper-case hexadecimal digits.
std::string FormatId(uint64_t id);

}  // namespace Tarn
