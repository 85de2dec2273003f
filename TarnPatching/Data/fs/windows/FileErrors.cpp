#include "TarnPatching/Data/fs/windows/FileErrors.h"

#include <iterator>

#include "TarnPatching/Data/fs/NativeFiles.h"
#include "core/system/windows/Win32.h"
#include "core/text/Strings.h"
#include "core/text/Unicode.h"

namespace Tarn {
namespace {

FailureCode FailureCodeOf(DWORD error) {
    switch (error) {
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

// Empty when Windows has no text for the error.
std::string MessageOf(DWORD error) {
    wchar_t text[1024];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, std::size(text), nullptr);
    return std::string(TrimChars(WideToUtf8({text, length})));
}

}  // namespace

Failure WindowsErrorText(std::string_view path) {
    const DWORD error = GetLastError();
    Failure failure =
        NativeFiles::MakeSystemFailure(FailureCodeOf(error), static_cast<int32_t>(error), MessageOf(error));
    if (failure.GetCode() == FailureCode::AccessDenied) DescribeAccessDenied(failure, path);
    if (failure.GetCode() == FailureCode::FileLocked) DescribeFileLock(failure, path);
    return failure;
}

}  // namespace Tarn
