// All text in the system is UTF-8. Wide strings hold UTF-16 code units and exist only for calls into Windows.
#pragma once

#include <string>
#include <string_view>

namespace Tarn {

// Both convert the whole text or, when it is malformed, return an empty one.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// Never fails: a byte that starts no sequence stands for the code point of its value, and a sequence that the end of
// the text cuts off is dropped.
std::wstring Utf8ToUtf16Lenient(std::string_view text);

}  // namespace Tarn
