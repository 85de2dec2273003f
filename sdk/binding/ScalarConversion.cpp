#include "sdk/binding/ScalarConversion.h"

#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/CheckedFormat.h"
#include "sdk/binding/BindingRegistry.h"
#include "sdk/binding/NumberText.h"

namespace Tarn {
namespace {

using Kind = BindingValueKind;

// The input as messages quote it.
std::string InputText(const BindingValue& value) {
    return value.GetKind() == Kind::Float ? CheckedFormat("%1", value.GetFloat()) : value.ToText();
}

// The conversion of one value to a number within bounds.
template <class T>
class NumberConversion {
public:
    NumberConversion(BindingResult& result, const BindingValue& value, std::string_view name, T minimum, T maximum,
                     std::string_view typeName)
        : result_(result), value_(value), name_(name), minimum_(minimum), maximum_(maximum), typeName_(typeName) {}

    T Run() {
        if (!RequireValue(result_, value_, name_)) return 0;
        switch (value_.GetKind()) {
            case Kind::Signed:
                return FromInteger(value_.GetSigned());
            case Kind::Unsigned:
                return FromInteger(value_.GetUnsigned());
            case Kind::Enum:
                return FromInteger(value_.GetEnum().value);
            case Kind::Float:
                return FromFloat(value_.GetFloat());
            case Kind::String:
                return FromText(value_.GetString());
            default:
                return WrongKind();
        }
    }

private:
    static constexpr bool kIsFloat = std::is_floating_point_v<T>;

    template <class Integer>
    T FromInteger(Integer number) {
        if constexpr (!kIsFloat) {
            if (!std::in_range<T>(number)) return OutOfRange();
        }
        return Bounded(static_cast<T>(number));
    }

    T FromFloat(double number) {
        // The bounds apply before truncation: -0.5 is no unsigned number.
        if (number < static_cast<double>(minimum_) || number > static_cast<double>(maximum_)) return OutOfRange();
        if constexpr (kIsFloat) {
            return number;
        } else if constexpr (std::is_signed_v<T>) {
            return Bounded(TruncateToSigned(number));
        } else {
            return Bounded(TruncateToUnsigned(number));
        }
    }

    T FromText(std::string_view text) {
        if constexpr (kIsFloat) {
            const std::optional<FloatText> number = ParseFloatText(text);
            if (!number) return WrongFormat();
            return number->outOfRange ? OutOfRange() : Bounded(number->value);
        } else {
            const std::optional<IntegerText> number = ParseIntegerText(text);
            if (!number) return WrongFormat();
            if constexpr (std::is_signed_v<T>) return Bounded(number->ToSigned());
            if constexpr (std::is_unsigned_v<T>) return Bounded(number->ToUnsigned());
        }
    }

    // `number` is none when it doesn't even fit T.
    T Bounded(std::optional<T> number) {
        return !number || *number < minimum_ || *number > maximum_ ? OutOfRange() : *number;
    }

    T OutOfRange() { return Fail("Value %1 for '%2' of type %3 is out of range", InputText(value_), name_, typeName_); }

    T WrongFormat() {
        return Fail("Value %1 for '%2' of type %3 is in an incorrect format", InputText(value_), name_, typeName_);
    }

    T WrongKind() {
        return Fail("Couldn't assign value to '%1' of type %2 because the input is of an invalid type %3.", name_,
                    typeName_, BindingValueKindName(value_.GetKind()));
    }

    template <class... Values>
    T Fail(std::string_view format, const Values&... values) {
        result_.SetError(CheckedFormat(format, values...));
        return 0;
    }

    BindingResult& result_;
    const BindingValue& value_;
    std::string_view name_;
    T minimum_;
    T maximum_;
    std::string_view typeName_;
};

// The 32 bits that a value gives an enum, whether it spells them signed or unsigned.
std::optional<int32_t> EnumNumber(const BindingValue& value, const TypeRecord& type) {
    const auto named = type.enumValues.find(value.GetString());
    if (value.GetKind() == Kind::String && named != type.enumValues.end()) return named->second.value;

    BindingResult parse;
    const int64_t number = ValueToSigned(parse, value, {}, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<uint32_t>::max(), type.name);
    if (!parse.IsOk()) return std::nullopt;
    return static_cast<int32_t>(number);
}

}  // namespace

bool RequireValue(BindingResult& result, const BindingValue& value, std::string_view name) {
    if (result.IsOk() && value.IsEmpty()) result.SetError(CheckedFormat("A value for '%1' is required.", name));
    return result.IsOk();
}

bool ValueToBool(BindingResult& result, const BindingValue& value, std::string_view name) {
    if (!RequireValue(result, value, name)) return false;
    if (value.GetKind() == Kind::Bool) return value.GetBool();
    if (value.GetKind() != Kind::String) {
        result.SetError(
            CheckedFormat("Couldn't assign value to '%1' of type bool because the input is of an invalid type %2.",
                          name, BindingValueKindName(value.GetKind())));
        return false;
    }

    const std::string_view text = value.GetString();
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    result.SetError(CheckedFormat(
        R"(Value %1 for '%2' of type bool is in an incorrect format. Options are "true", "false", "1", "0".)", text,
        name));
    return false;
}

int64_t ValueToSigned(BindingResult& result, const BindingValue& value, std::string_view name, int64_t minimum,
                      int64_t maximum, std::string_view typeName) {
    return NumberConversion<int64_t>(result, value, name, minimum, maximum, typeName).Run();
}

uint64_t ValueToUnsigned(BindingResult& result, const BindingValue& value, std::string_view name, uint64_t maximum,
                         std::string_view typeName) {
    return NumberConversion<uint64_t>(result, value, name, 0, maximum, typeName).Run();
}

double ValueToDouble(BindingResult& result, const BindingValue& value, std::string_view name, double minimum,
                     double maximum, std::string_view typeName) {
    return NumberConversion<double>(result, value, name, minimum, maximum, typeName).Run();
}

int32_t ValueToEnum(BindingResult& result, const BindingValue& value, std::string_view name, const TypeRecord& type) {
    if (!RequireValue(result, value, name)) return 0;
    const Kind kind = value.GetKind();
    if (!value.IsInteger() && kind != Kind::String && kind != Kind::Enum) {
        result.SetError(
            CheckedFormat("Couldn't assign value to '%1' of enum type because the input is of an invalid type %2.",
                          name, BindingValueKindName(kind)));
        return 0;
    }

    const std::optional<int32_t> number = EnumNumber(value, type);
    if (number && IsEnumValue(type, *number)) return *number;
    result.SetError(CheckedFormat("%1 is not a valid %2 enumeration value for '%3'.", value.ToText(), type.name, name));
    return 0;
}

std::string ValueToString(BindingResult& result, const BindingValue& value, std::string_view name,
                          const BindingRegistry& registry) {
    if (!RequireValue(result, value, name)) return {};
    if (value.GetKind() == Kind::String) return std::string(value.GetString());
    if (value.GetKind() != Kind::Enum) {
        result.SetError(CheckedFormat("Couldn't assign value to '%1' because the input is not a string.", name));
        return {};
    }

    const BindingEnum input = value.GetEnum();
    if (const char* valueName = registry.EnumValueName(input.type, input.value)) return valueName;
    result.SetError(CheckedFormat("%1 is not a valid enumeration value for '%2'.", input.value, name));
    return {};
}

}  // namespace Tarn
