// All text in the system is UTF-8. Wide strings hold UTF-16 code units and exist only for calls into Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Tarn {

// Both convert the whole text or, when it is malformed, return an empty one. A surrogate code point written as UTF-8
// is malformed.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// Never fails: a byte that starts no sequence stands for the code point of its value, and a sequence that the end of
// the text cuts off is dropped.
std::wstring Utf8ToUtf16Lenient(std::string_view text);

// The text as it is safe to print: each byte of a control character (0x00 to 0x1F, 0x7F, and U+0080 to U+009F) and
// each byte that is not part of UTF-8 becomes "\xNN", so that text from outside cannot drive a terminal and always
// converts. A backslash stays as it is.
std::string EscapeUnprintable(std::string_view text);

// The size of the UTF-8 byte order mark at the start of the text, which Windows editors write and which says nothing
// of what follows: 3, or 0 for a text without one.
size_t Utf8ByteOrderMarkSize(std::string_view text);

}  // namespace Tarn
