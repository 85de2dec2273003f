#include "core/CheckedFormat.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "core/FormatDirective.h"
#include "core/Unicode.h"

namespace Tarn {
namespace {

using Kind = FormatArg::Kind;

// A conversion whose "*" amounts are looked up. As in printf, a negative width pads on the right and a negative
// precision is none.
struct Conversion {
    std::string_view flags;
    int width;
    int precision;
    char letter;

    bool IsPlain() const { return flags.empty() && width == 0 && precision < 0; }
};

// The letters that suit a value; the first is its default.
std::string_view AllowedConversions(Kind kind) {
    if (kind == Kind::Text || kind == Kind::WideText) return "s";
    if (kind == Kind::Double) return "gaefGAEF";
    if (kind == Kind::Char) return "cdiouxX";
    return kind == Kind::Signed ? "dciouxX" : "ucdioxX";
}

// Nothing when the value that should supply it is missing or no integer.
std::optional<int> ResolveAmount(const FormatDirective::Amount& amount, FormatArgs args, int whenAbsent) {
    constexpr int kLimit = kMaxFormattedLength + 1;
    int value = amount.written.value_or(whenAbsent);
    if (amount.argument > 0) {
        if (amount.argument > args.size()) return std::nullopt;
        const FormatArg& arg = args[amount.argument - 1];
        if (arg.kind != Kind::Char && arg.kind != Kind::Signed && arg.kind != Kind::Unsigned) return std::nullopt;
        value = static_cast<int32_t>(arg.bits);
    }
    return std::clamp(value, -kLimit, kLimit);
}

template <class Char>
void AppendText(std::basic_string<Char>& out, std::type_identity_t<std::basic_string_view<Char>> text,
                const Conversion& conversion) {
    if (conversion.precision >= 0) text = text.substr(0, conversion.precision);
    text = text.substr(0, std::min(text.find(Char{0}), kMaxFormattedLength));
    const size_t padding = std::max<size_t>(std::abs(conversion.width), text.size()) - text.size();
    const bool padRight = conversion.width < 0 || conversion.flags.find('-') != std::string_view::npos;
    out.append(padRight ? 0 : padding, ' ').append(text).append(padRight ? padding : 0, ' ');
}

// printf follows the process's locale, which a host may set: a decimal comma would break every record that a program
// reads. The "C" locale's decimal point takes the place of the locale's; no flag groups digits.
template <class Number>
void AppendWithPrintf(std::string& out, Number number, const Conversion& conversion) {
    const char* lengthModifier = std::is_integral_v<Number> ? "ll" : "";
    const std::string format = "%" + std::string(conversion.flags) + "*.*" + lengthModifier + conversion.letter;
    char text[kMaxFormattedLength + 1];
    if (std::snprintf(text, sizeof text, format.c_str(), conversion.width, conversion.precision, number) <= 0) return;

    std::string_view rendered = text;
    const std::string_view point = std::localeconv()->decimal_point;
    const bool asInC = std::is_integral_v<Number> || point.empty() || point == ".";
    const size_t at = asInC ? std::string_view::npos : rendered.find(point);
    if (at == std::string_view::npos) {
        out += rendered;
    } else {
        out.append(rendered.substr(0, at)).append(".").append(rendered.substr(at + point.size()));
    }
}

void AppendInteger(std::string& out, const FormatArg& arg, Conversion conversion) {
    if (conversion.letter == 'c') {
        conversion.precision = -1;
        return AppendText(out, std::string(1, static_cast<char>(arg.bits)), conversion);
    }
    const bool asSigned = conversion.letter == 'd' || conversion.letter == 'i';
    const unsigned long long bits = asSigned ? arg.bits : arg.UnsignedBits();

    // Every event renders sizes and IDs, so their two forms go around printf.
    if (conversion.IsPlain() && (asSigned || conversion.letter == 'u')) {
        char digits[24];
        out.append(digits, asSigned ? std::to_chars(digits, std::end(digits), static_cast<int64_t>(bits)).ptr
                                    : std::to_chars(digits, std::end(digits), bits).ptr);
    } else if (conversion.letter == 'X' && conversion.flags == "0" && conversion.width == 16 &&
               conversion.precision < 0) {
        out += FormatId(bits);
    } else if (asSigned) {
        // printf reads "%lld" as signed: an unsigned value above its range would be undefined behaviour.
        AppendWithPrintf(out, static_cast<long long>(bits), conversion);
    } else {
        AppendWithPrintf(out, bits, conversion);
    }
}

void AppendValue(std::string& out, const FormatArg& arg, const Conversion& conversion) {
    if (arg.kind == Kind::Text) {
        AppendText(out, arg.text, conversion);
    } else if (arg.kind == Kind::WideText) {
        AppendText(out, WideToUtf8(arg.wideText), conversion);
    } else if (arg.kind == Kind::Double) {
        AppendWithPrintf(out, arg.real, conversion);
    } else {
        AppendInteger(out, arg, conversion);
    }
}

void AppendValue(std::wstring& out, const FormatArg& arg, const Conversion& conversion) {
    if (arg.kind == Kind::Text) return AppendText(out, Utf8ToWide(arg.text), conversion);
    if (arg.kind == Kind::WideText) return AppendText(out, arg.wideText, conversion);
    std::string number;
    AppendValue(number, arg, conversion);
    for (const char digit : number) out += static_cast<wchar_t>(static_cast<uint8_t>(digit));
}

// Returns false when the conversion cannot be honoured.
template <class Char>
bool AppendConversion(std::basic_string<Char>& out, const FormatDirective& directive, FormatArgs args) {
    const std::optional<int> width = ResolveAmount(directive.width, args, 0);
    const std::optional<int> precision = ResolveAmount(directive.precision, args, -1);
    if (directive.argument > args.size() || !width || !precision) return false;

    const FormatArg& arg = args[directive.argument - 1];
    const std::string_view allowed = AllowedConversions(arg.kind);
    const char letter =
        allowed.find(directive.conversion) == std::string_view::npos ? allowed[0] : directive.conversion;
    AppendValue(out, arg, {directive.flags, *width, *precision, letter});
    return true;
}

// `syntax` is the template in narrow characters, position for position.
template <class Char>
std::basic_string<Char> Render(std::basic_string_view<Char> format, std::string_view syntax, FormatArgs args) {
    constexpr size_t kTypicalValueLength = 20;
    std::basic_string<Char> out;
    out.reserve(format.size() + args.size() * kTypicalValueLength);
    size_t nextArgument = 1;
    for (size_t position = 0; position < format.size() && out.size() < kMaxFormattedLength;) {
        const std::string_view rest = syntax.substr(position);
        if (rest[0] != '%') {
            const auto literal = format.substr(position, rest.find('%'));
            out += literal;
            position += literal.size();
        } else if (rest.starts_with("%%")) {
            out += '%';
            position += 2;
        } else {
            const std::optional<FormatDirective> directive = ParseFormatDirective(rest, args.size(), nextArgument);
            if (!directive || !AppendConversion(out, *directive, args)) break;
            position += directive->length;
        }
    }
    out.resize(std::min(out.size(), kMaxFormattedLength));
    return out;
}

}  // namespace

std::string CheckedFormatCore(std::string_view format, FormatArgs args) { return Render(format, format, args); }

std::wstring CheckedFormatCore(std::wstring_view format, FormatArgs args) {
    std::string syntax;
    for (const wchar_t unit : format) syntax += unit < 0x80 ? static_cast<char>(unit) : '?';
    return Render(format, syntax, args);
}

std::string FormatId(uint64_t id) {
    std::string text(16, '0');
    for (auto digit = text.rbegin(); id != 0; ++digit, id >>= 4) *digit = "0123456789ABCDEF"[id & 0xF];
    return text;
}

}  // namespace Tarn
