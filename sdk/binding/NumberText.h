// Entry header.
// Number texts as the C library reads them in the "C" locale: the host may have set any other.
//
// White space and a sign may lead. The whole text must be the number, and the empty text is zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Tarn {

struct IntegerText {
    bool negative = false;
    std::optional<uint64_t> magnitude;  // none beyond 64 bits

    // None when the number doesn't fit. No number with a minus sign is unsigned.
    std::optional<int64_t> ToSigned() const;
    std::optional<uint64_t> ToUnsigned() const { return negative ? std::nullopt : magnitude; }
};

enum class LeadingZero { Octal, Decimal };

// Reads decimal, "0x" hexadecimal and leading-zero octal. None when the text is no integer.
std::optional<IntegerText> ParseIntegerText(std::string_view text, LeadingZero leadingZero = LeadingZero::Octal);

struct FloatText {
    double value = 0;
    bool outOfRange = false;  // the value is then an infinity or a zero
};

// Reads decimal and "0x" hexadecimal floats, "inf" and "nan". None when the text is no number.
std::optional<FloatText> ParseFloatText(std::string_view text);

// A float truncated toward zero. None for a NaN and for what doesn't fit; no negative float is unsigned.
std::optional<int64_t> TruncateToSigned(double value);
std::optional<uint64_t> TruncateToUnsigned(double value);

}  // namespace Tarn
