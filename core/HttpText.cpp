#include "core/HttpText.h"

#include "core/Strings.h"

namespace Tarn {
namespace {

constexpr std::string_view kBlanks = " \t";

bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// 16 for a character that is no digit.
int HexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    const char lower = static_cast<char>(digit | 0x20);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return 16;
}

std::string_view TakeToken(std::string_view& text, std::string_view delimiters) {
    return TrimChars(TakeUntil(text, delimiters), kBlanks);
}

std::string TakeParameterValue(std::string_view& text) {
    text = TrimChars(text, kBlanks);
    if (!text.starts_with('"')) return std::string(TakeToken(text, ",;"));

    std::string value;
    for (text.remove_prefix(1); !text.empty() && text[0] != '"'; text.remove_prefix(1)) {
        if (text[0] == '\\' && text.size() > 1) text.remove_prefix(1);
        value += text[0];
    }
    TakeToken(text, ",;");  // the closing quote, and anything stray behind it
    return value;
}

}  // namespace

std::string UrlEncode(std::string_view text, bool encodeSlash) {
    std::string encoded;
    for (const char c : text) {
        if (IsUnreserved(c) || (c == '/' && !encodeSlash)) {
            encoded += c;
        } else {
            encoded += CheckedFormat("%%%02X", static_cast<uint8_t>(c));
        }
    }
    return encoded;
}

std::string UrlDecode(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i] == '+' ? ' ' : text[i];
        } else if (i + 2 < text.size()) {
            decoded += static_cast<char>(HexDigitValue(text[i + 1]) * 16 | HexDigitValue(text[i + 2]));
            i += 2;
        }
    }
    return decoded;
}

std::optional<std::string> PercentDecodePath(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : 16;
        const int low = high < 16 ? HexDigitValue(text[i + 2]) : 16;
        if (low == 16 || (high == 0 && low == 0)) return std::nullopt;
        decoded += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return decoded;
}

std::vector<HeaderValue> ParseHeaderParams(std::string_view header) {
    std::vector<HeaderValue> elements;
    while (!header.empty()) {
        HeaderValue element{.value = ToLowerCopy(TakeToken(header, ",;"))};
        while (header.starts_with(';')) {
            header.remove_prefix(1);
            const std::string name = ToLowerCopy(TakeToken(header, ",;="));
            std::string value;
            if (header.starts_with('=')) {
                header.remove_prefix(1);
                value = TakeParameterValue(header);
            }
            if (!name.empty()) element.parameters[name] = std::move(value);
        }
        if (header.starts_with(',')) header.remove_prefix(1);
        if (!element.value.empty()) elements.push_back(std::move(element));
    }
    return elements;
}

}  // namespace Tarn
