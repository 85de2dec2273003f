#include "core/SystemError.h"

#include <windows.h>

#include "core/Strings.h"
#include "core/Unicode.h"

namespace Tarn {

uint32_t LastErrorCode() { return GetLastError(); }

FailureCode SystemErrorFailureCode(uint32_t errorCode) {
    switch (errorCode) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return FailureCode::FileNotFound;
        case ERROR_ACCESS_DENIED:
            return FailureCode::AccessDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return FailureCode::FileLocked;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
            return FailureCode::NoDiskSpace;
        case ERROR_OPERATION_ABORTED:
            return FailureCode::Cancelled;
        case ERROR_IO_DEVICE:
        case ERROR_FILE_CORRUPT:
        case ERROR_DISK_CORRUPT:
            return FailureCode::CorruptData;
        default:
            return FailureCode::Unspecified;
    }
}

std::string SystemErrorText(uint32_t errorCode, const char* ifUnknown) {
    wchar_t text[1024];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode,
                                        0, text, std::size(text), nullptr);
    if (length == 0) return ifUnknown;
    return std::string(TrimChars(WideToUtf8({text, length})));  // the system ends its texts with a line break
}

}  // namespace Tarn
