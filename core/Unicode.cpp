#include "core/Unicode.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace Tarn {
namespace {

constexpr char32_t kLargestCodePoint = 0x10FFFF;

bool IsContinuation(char byte) { return (byte & 0xC0) == 0x80; }
bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// 1 also for a byte that cannot start a sequence.
size_t SequenceLength(char lead) {
    const int ones = std::countl_one(static_cast<uint8_t>(lead));
    return ones >= 2 && ones <= 4 ? ones : 1;
}

size_t EncodedLength(char32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

char32_t DecodeUtf8CodePoint(std::string_view sequence) {
    char32_t codePoint = static_cast<uint8_t>(sequence[0]);
    if (sequence.size() > 1) codePoint &= 0x7F >> sequence.size();
    for (const char byte : sequence.substr(1)) codePoint = codePoint << 6 | (byte & 0x3F);
    return codePoint;
}

void AppendUtf16(std::wstring& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out += static_cast<wchar_t>(codePoint);
    } else {
        out += static_cast<wchar_t>((codePoint >> 10) + 0xD7C0);
        out += static_cast<wchar_t>((codePoint & 0x3FF) + 0xDC00);
    }
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    constexpr uint8_t kLeadBits[] = {0x00, 0xC0, 0xE0, 0xF0};
    size_t following = EncodedLength(codePoint) - 1;
    out += static_cast<char>(kLeadBits[following] | codePoint >> (6 * following));
    while (following-- > 0) out += static_cast<char>(0x80 | (codePoint >> (6 * following) & 0x3F));
}

// The length of the well-formed UTF-8 sequence of a printable character at the start of the text, or 0.
size_t PrintableSequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    size_t length = 0;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (byte(i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = codePoint >= kSmallest[length] && codePoint <= 0x10FFFF &&
                       !(codePoint >= 0xD800 && codePoint <= 0xDFFF) && !(codePoint >= 0x80 && codePoint <= 0x9F);
    return valid ? length : 0;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (size_t length; !text.empty(); text.remove_prefix(length)) {
        length = SequenceLength(text[0]);
        const std::string_view sequence = text.substr(0, length);
        if (sequence.size() < length || !std::ranges::all_of(sequence.substr(1), IsContinuation)) return L"";
        // An overlong form could smuggle a "/" or a "." past the checks on a path.
        const char32_t codePoint = DecodeUtf8CodePoint(sequence);
        if (codePoint > kLargestCodePoint || EncodedLength(codePoint) != length) return L"";
        if (IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint)) return L"";
        AppendUtf16(wide, codePoint);
    }
    return wide;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto codePoint = static_cast<char32_t>(text[i]);
        if (IsHighSurrogate(codePoint)) {
            if (++i == text.size() || !IsLowSurrogate(text[i])) return "";
            codePoint = (codePoint - 0xD7C0) << 10 | (text[i] & 0x3FF);
        }
        AppendUtf8(narrow, codePoint);
    }
    return narrow;
}

std::wstring Utf8ToUtf16Lenient(std::string_view text) {
    std::wstring wide;
    for (size_t length; !text.empty() && (length = SequenceLength(text[0])) <= text.size();
         text.remove_prefix(length)) {
        AppendUtf16(wide, DecodeUtf8CodePoint(text.substr(0, length)));
    }
    return wide;
}

std::string EscapeUnprintable(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    while (!text.empty()) {
        if (const size_t length = PrintableSequenceLength(text)) {
            escaped.append(text.substr(0, length));
            text.remove_prefix(length);
        } else {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(text[0]);
            escaped += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
            text.remove_prefix(1);
        }
    }
    return escaped;
}

size_t Utf8ByteOrderMarkSize(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

}  // namespace Tarn
