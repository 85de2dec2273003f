#include "sdk/readers/YamlScalar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/CheckedFormat.h"
#include "sdk/binding/NumberText.h"
#include "sdk/binding/ScalarConversion.h"

namespace Tarn {
namespace {

constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";
constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";

constexpr std::string_view kNullTexts[] = {"", "~", "null", "Null", "NULL"};
constexpr std::string_view kTrueTexts[] = {"true", "True", "TRUE", "y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
constexpr std::string_view kFalseTexts[] = {"false", "False", "FALSE", "n", "N", "no", "No", "NO", "off", "Off", "OFF"};

// What the converters' messages call the scalar.
constexpr std::string_view kSourceName = "yaml";

bool IsOneOf(std::string_view text, std::span<const std::string_view> texts) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool ParseYamlBool(BindingValue& target, std::string_view text) {
    const bool isTrue = IsOneOf(text, kTrueTexts);
    if (!isTrue && !IsOneOf(text, kFalseTexts)) return false;
    target.SetBool(isTrue);
    return true;
}

// A whole number becomes an integer if one can hold it, however it is written.
BindingValue NumberValue(double number) {
    if (std::trunc(number) == number) {
        if (const std::optional<uint64_t> whole = TruncateToUnsigned(number)) return MakeUnsignedValue(*whole);
        if (const std::optional<int64_t> whole = TruncateToSigned(number)) return MakeSignedValue(*whole);
    }
    return MakeFloatValue(number);
}

std::optional<BindingValue> PlainNumber(std::string_view text) {
    // Integers don't go through a double, which has only 53 bits.
    if (const std::optional<IntegerText> integer = ParseIntegerText(text, LeadingZero::Decimal)) {
        if (const std::optional<uint64_t> number = integer->ToUnsigned()) return MakeUnsignedValue(*number);
        if (const std::optional<int64_t> number = integer->ToSigned(); number && *number < 0) {
            return MakeSignedValue(*number);
        }
    }
    const std::optional<FloatText> number = ParseFloatText(text);
    if (!number || number->value == std::numeric_limits<double>::infinity()) return std::nullopt;
    return NumberValue(number->value);
}

BindingValue PlainValue(std::string_view text) {
    BindingValue value;
    if (IsOneOf(text, kNullTexts) || ParseYamlBool(value, text)) return value;
    return PlainNumber(text).value_or(MakeStringValue(text));
}

BindingValue TaggedInteger(BindingResult& result, std::string_view text) {
    using Signed = std::numeric_limits<int64_t>;
    using Unsigned = std::numeric_limits<uint64_t>;
    const BindingValue input = MakeStringValue(text);
    if (text.starts_with('-')) {
        return MakeSignedValue(ValueToSigned(result, input, kSourceName, Signed::min(), Signed::max(), "int64_t"));
    }
    return MakeUnsignedValue(ValueToUnsigned(result, input, kSourceName, Unsigned::max(), "uint64_t"));
}

BindingValue TaggedFloat(BindingResult& result, std::string_view text) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    return MakeFloatValue(ValueToDouble(result, MakeStringValue(text), kSourceName, -kLargest, kLargest, "double"));
}

}  // namespace

void YamlScalarToValue(BindingResult& result, BindingValue& target, std::string_view tag, std::string_view text,
                       bool quoted) {
    if (tag.empty() && !quoted) {
        target = PlainValue(text);
    } else if (tag.empty() || tag == kYamlStringTag) {
        target.SetString(text);
    } else if (tag == kIntTag) {
        target = TaggedInteger(result, text);
    } else if (tag == kFloatTag) {
        target = TaggedFloat(result, text);
    } else if (tag == kBoolTag) {
        ParseYamlBool(target, text);
    } else {
        result.SetError(CheckedFormat("Unsupported YAML tag '%1'.", tag));
    }
}

}  // namespace Tarn
