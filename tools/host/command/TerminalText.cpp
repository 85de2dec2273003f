#include "tools/host/command/TerminalText.h"

namespace Tarn::StandIn {
namespace {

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

std::string EscapeForTerminal(std::string_view text) {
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

}  // namespace Tarn::StandIn
