// Operations on UTF-8 byte strings. Those that ignore case fold the ASCII letters only, in every locale.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Maybe.h"

namespace Tarn {

inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";

std::string ToLowerCopy(std::string_view text);
void ToLowerInPlace(std::string& text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// The position of the first match, or npos.
size_t FindNoCase(std::string_view text, std::string_view needle);

// Every part between separators, empty ones included. The separator must not be empty.
std::vector<std::string> SplitString(std::string_view text, std::string_view separator);
// The non-empty runs of characters that are not delimiters.
std::vector<std::string> Tokenize(std::string_view text, std::string_view delimiters);
// Removes the text before its first delimiter, or all of it when there is none, and returns what it removed.
std::string_view TakeUntil(std::string_view& text, std::string_view delimiters);

std::string JoinStrings(std::span<const std::string> parts, std::string_view separator);
// Replacements are not searched again. An empty search text changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);
// The text without its leading and trailing characters of the set.
std::string_view TrimChars(std::string_view text, std::string_view characters = kWhitespace);

// Accepts leading white space, a plus sign and, in base 16, "0x".
// Fails with "Empty string", "Out of range" or "Not a number"; a minus sign is not a number.
Maybe<uint64_t> ParseUInt64(std::string_view text, int base, uint64_t largest);

inline Maybe<uint64_t> ParseUnsignedInteger(std::string_view text, int base = 10) {
    return ParseUInt64(text, base, std::numeric_limits<uint64_t>::max());
}

// Fills the buffer with the bytes at an offset, or fails.
using ReadAt = std::function<Maybe<void>(uint64_t offset, std::span<char> buffer)>;

// Reads the text that starts at one offset, never past the other. Fails when no NUL comes before the end.
Maybe<std::string> ReadNulTerminatedString(const ReadAt& read, uint64_t start, uint64_t end);

}  // namespace Tarn
