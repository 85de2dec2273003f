#include "core/Strings.h"

#include <algorithm>
#include <charconv>

namespace Tarn {
namespace {

constexpr size_t kNotFound = std::string_view::npos;

char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ToLowerCopy(std::string_view text) {
    std::string copy(text);
    ToLowerInPlace(copy);
    return copy;
}

void ToLowerInPlace(std::string& text) { std::ranges::transform(text, text.begin(), ToLower); }

bool EqualsNoCase(std::string_view a, std::string_view b) { return std::ranges::equal(a, b, {}, ToLower, ToLower); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

size_t FindNoCase(std::string_view text, std::string_view needle) {
    return ToLowerCopy(text).find(ToLowerCopy(needle));
}

std::vector<std::string> SplitString(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    for (size_t end; (end = text.find(separator)) != kNotFound; text.remove_prefix(end + separator.size())) {
        parts.emplace_back(text.substr(0, end));
    }
    parts.emplace_back(text);
    return parts;
}

std::vector<std::string> Tokenize(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> tokens;
    for (size_t start = 0; (start = text.find_first_not_of(delimiters, start)) != kNotFound;) {
        start += tokens.emplace_back(text.substr(start, text.find_first_of(delimiters, start) - start)).size();
    }
    return tokens;
}

std::string_view TakeUntil(std::string_view& text, std::string_view delimiters) {
    const std::string_view taken = text.substr(0, text.find_first_of(delimiters));
    text.remove_prefix(taken.size());
    return taken;
}

std::string JoinStrings(std::span<const std::string> parts, std::string_view separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (&part != parts.data()) joined += separator;
        joined += part;
    }
    return joined;
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    return search.empty() ? std::string(text) : JoinStrings(SplitString(text, search), replacement);
}

std::string_view TrimChars(std::string_view text, std::string_view characters) {
    text.remove_prefix(std::min(text.find_first_not_of(characters), text.size()));
    return text.substr(0, text.find_last_not_of(characters) + 1);
}

Maybe<uint64_t> ParseUInt64(std::string_view text, int base, uint64_t largest) {
    if (text.empty()) return Failure("Empty string");
    text.remove_prefix(std::min(text.find_first_not_of(kWhitespace), text.size()));
    if (text.starts_with('+')) text.remove_prefix(1);
    if (base == 16 && StartsWithNoCase(text, "0x")) text.remove_prefix(2);

    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error == std::errc::result_out_of_range || value > largest) return Failure("Out of range");
    if (error != std::errc() || end != text.data() + text.size()) return Failure("Not a number");
    return value;
}

Maybe<std::string> ReadNulTerminatedString(const ReadAt& read, uint64_t start, uint64_t end) {
    std::string text;
    for (uint64_t offset = start; offset < end;) {
        char buffer[64] = {};
        const std::span block(buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, end - offset)));
        TARN_TRY(read(offset, block));
        const auto terminator = std::ranges::find(block, '\0');
        text.append(block.begin(), terminator);
        if (terminator != block.end()) return text;
        offset += block.size();
    }
    return MakeFailure("Truncated string at offset {offset}", start);
}

}  // namespace Tarn
