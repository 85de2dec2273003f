/*
 * Turns the thread's last Win32 error into a Failure: a switch picks the failure code, and the
 * number and the system's text go in beside it. Denied access and locked files then get a further
 * description based on the path. It must be called on the failing thread, before another Win32
 * call replaces the error.
 */
#include "TarnPatching/Data/fs/windows/FileErrors.h"

#include <iterator>

#include "TarnPatching/Data/fs/NativeFiles.h"
#include "core/system/SystemError.h"
#include "core/system/windows/Win32.h"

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

}  // namespace

Failure WindowsErrorText(std::string_view path) {
    // Copied first, because the calls below may set the last error anew.
    const DWORD error = GetLastError();
    Failure failure =
        NativeFiles::MakeSystemFailure(FailureCodeOf(error), static_cast<int32_t>(error), SystemErrorText(error, ""));
    // The two descriptions are chosen by failure code, so ERROR_LOCK_VIOLATION and
    // ERROR_USER_MAPPED_FILE are described just like a sharing violation.
    if (failure.GetCode() == FailureCode::AccessDenied) DescribeAccessDenied(failure, path);
    if (failure.GetCode() == FailureCode::FileLocked) DescribeFileLock(failure, path);
    return failure;
}

}  // namespace Tarn
