#include "sdk/binding/NumberText.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/Strings.h"

namespace Tarn {
namespace {

constexpr double kTwoTo63 = 0x1p63;
constexpr double kTwoTo64 = 0x1p64;

// A number text taken apart as far as integers and floats agree.
struct NumberParts {
    bool negative = false;
    bool hexadecimal = false;
    std::string_view digits;
};

NumberParts SplitNumber(std::string_view text) {
    NumberParts parts;
    text.remove_prefix(std::min(text.find_first_not_of(kWhitespace), text.size()));
    parts.negative = text.starts_with('-');
    if (parts.negative || text.starts_with('+')) text.remove_prefix(1);
    parts.hexadecimal = StartsWithNoCase(text, "0x");
    parts.digits = text.substr(parts.hexadecimal ? 2 : 0);
    return parts;
}

// Reads all of `digits`: a text with anything after its number is an invalid argument.
template <class T, class Format>
std::errc ReadWhole(std::string_view digits, T& value, Format format) {
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, format);
    return stop == end ? error : std::errc::invalid_argument;
}

// Whether a float that is out of range is too small rather than too large; from_chars doesn't tell.
bool IsTiny(const NumberParts& parts) {
    const size_t marker = parts.digits.find_first_of(parts.hexadecimal ? "pP" : "eE");
    const std::string_view mantissa = parts.digits.substr(0, marker);
    const auto point = static_cast<int64_t>(std::min(mantissa.find('.'), mantissa.size()));
    const auto firstDigit = static_cast<int64_t>(mantissa.find_first_not_of("0."));
    const int64_t scale = (point - firstDigit) * (parts.hexadecimal ? 4 : 1);
    if (marker == std::string_view::npos) return scale < 0;

    const IntegerText exponent =
        ParseIntegerText(parts.digits.substr(marker + 1), LeadingZero::Decimal).value_or(IntegerText{});
    const std::optional<int64_t> power = exponent.ToSigned();
    return power ? *power < -scale : exponent.negative;
}

}  // namespace

std::optional<int64_t> IntegerText::ToSigned() const {
    constexpr uint64_t kLargest = std::numeric_limits<int64_t>::max();
    if (!magnitude || *magnitude > (negative ? kLargest + 1 : kLargest)) return std::nullopt;
    return static_cast<int64_t>(negative ? 0 - *magnitude : *magnitude);
}

std::optional<IntegerText> ParseIntegerText(std::string_view text, LeadingZero leadingZero) {
    if (text.empty()) return IntegerText{.magnitude = 0};
    const NumberParts parts = SplitNumber(text);
    const bool octal = leadingZero == LeadingZero::Octal && parts.digits.starts_with('0');

    uint64_t magnitude = 0;
    const std::errc error = ReadWhole(parts.digits, magnitude, parts.hexadecimal ? 16 : (octal ? 8 : 10));
    if (error == std::errc::invalid_argument) return std::nullopt;
    if (error == std::errc::result_out_of_range) return IntegerText{parts.negative, std::nullopt};
    return IntegerText{parts.negative, magnitude};
}

std::optional<FloatText> ParseFloatText(std::string_view text) {
    if (text.empty()) return FloatText{};
    const NumberParts parts = SplitNumber(text);
    // from_chars would take a second sign, and "inf" or "nan" after the "0x".
    if (parts.digits.find_first_of(parts.hexadecimal ? "-iInN" : "-") == 0) return std::nullopt;

    double value = 0;
    const auto format = parts.hexadecimal ? std::chars_format::hex : std::chars_format::general;
    const std::errc error = ReadWhole(parts.digits, value, format);
    if (error == std::errc::invalid_argument) return std::nullopt;
    const bool outOfRange = error == std::errc::result_out_of_range;
    if (outOfRange) value = IsTiny(parts) ? 0 : std::numeric_limits<double>::infinity();
    return FloatText{parts.negative ? -value : value, outOfRange};
}

std::optional<int64_t> TruncateToSigned(double value) {
    if (value >= -kTwoTo63 && value < kTwoTo63) return static_cast<int64_t>(value);
    return std::nullopt;
}

std::optional<uint64_t> TruncateToUnsigned(double value) {
    if (value >= 0 && value < kTwoTo64) return static_cast<uint64_t>(value);
    return std::nullopt;
}

}  // namespace Tarn
