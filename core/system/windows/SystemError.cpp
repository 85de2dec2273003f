#include "core/system/SystemError.h"

#include <windows.h>

#include "core/text/Strings.h"
#include "core/text/Unicode.h"

namespace Tarn {

uint32_t LastErrorCode() { return GetLastError(); }

std::string SystemErrorText(uint32_t errorCode, const char* ifUnknown) {
    wchar_t text[1024];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode,
                                        0, text, std::size(text), nullptr);
    if (length == 0) return ifUnknown;
    return std::string(TrimChars(WideToUtf8({text, length})));  // the system ends its texts with a line break
}

}  // namespace Tarn
