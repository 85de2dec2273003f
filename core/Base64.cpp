#include "core/Base64.h"

#include <algorithm>
#include <cstdint>

namespace Tarn {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string text;
    uint32_t bits = 0;
    int pending = 0;
    for (const char byte : bytes) {
        bits = bits << 8 | static_cast<uint8_t>(byte);
        for (pending += 8; pending >= 6; pending -= 6) text += kAlphabet[bits >> (pending - 6) & 0x3F];
    }
    if (pending > 0) text += kAlphabet[bits << (6 - pending) & 0x3F];
    while (text.size() % 4 != 0) text += '=';
    return text;
}

std::string Base64UrlEncode(std::string_view bytes) {
    std::string text = Base64Encode(bytes);
    std::erase(text, '=');
    std::ranges::replace(text, '+', '-');
    std::ranges::replace(text, '/', '_');
    return text;
}

std::string Base64Decode(std::string_view text) {
    std::string bytes;
    uint32_t bits = 0;
    int pending = 0;
    for (const char character : text.substr(0, text.find_first_not_of(kAlphabet))) {
        bits = bits << 6 | static_cast<uint32_t>(kAlphabet.find(character));
        for (pending += 6; pending >= 8; pending -= 8) bytes += static_cast<char>(bits >> (pending - 8));
    }
    return bytes;
}

}  // namespace Tarn
