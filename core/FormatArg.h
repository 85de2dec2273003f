#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace Tarn {

// One value of a message, with its static type. It refers to a text without owning it, so it lives for one call.
struct FormatArg {
    enum class Kind : uint8_t { Bool, Char, Signed, Unsigned, Enum, Double, Text, WideText };

    FormatArg(char value) : kind(Kind::Char), width(1), bits(static_cast<int64_t>(value)) {}
    template <std::integral T>
    FormatArg(T value)
        : kind(std::is_same_v<T, bool> ? Kind::Bool : (std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned)),
          width(sizeof(T)),
          bits(static_cast<uint64_t>(value)) {}
    template <class T>
    requires std::is_enum_v<T> FormatArg(T value)
        : kind(Kind::Enum), width(sizeof(T)), bits(static_cast<uint64_t>(value)) {}
    template <std::floating_point T>
    FormatArg(T value) : kind(Kind::Double), real(value) {}
    FormatArg(std::string_view value) : kind(Kind::Text), text(value) {}
    FormatArg(const std::string& value) : kind(Kind::Text), text(value) {}
    FormatArg(const char* value) : kind(Kind::Text), text(value ? value : "(null)") {}
    FormatArg(std::wstring_view value) : kind(Kind::WideText), wideText(value) {}
    FormatArg(const std::wstring& value) : kind(Kind::WideText), wideText(value) {}
    FormatArg(const wchar_t* value) : kind(Kind::WideText), wideText(value ? value : L"(null)") {}

    // What an unsigned conversion of an integer shows: as in a call of printf, a narrow one counts as 32 bits wide.
    uint64_t UnsignedBits() const { return width > 4 ? bits : static_cast<uint32_t>(bits); }

    Kind kind;
    uint8_t width = 0;  // of an integer, in bytes
    union {
        uint64_t bits;  // of an integer, sign-extended when it is signed
        double real;
        std::string_view text;
        std::wstring_view wideText;
    };
};

using FormatArgs = std::span<const FormatArg>;

template <class... Values>
std::array<FormatArg, sizeof...(Values)> MakeFormatArgs(const Values&... values) {
    return {FormatArg(values)...};
}

}  // namespace Tarn
