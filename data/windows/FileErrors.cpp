#include "data/windows/FileErrors.h"

#include "core/SystemError.h"
#include "core/windows/Win32.h"
#include "data/NativeFiles.h"

namespace Tarn {

Failure WindowsErrorText(std::string_view path) {
    const DWORD error = GetLastError();
    Failure failure = NativeFiles::MakeSystemFailure(SystemErrorFailureCode(error), static_cast<int32_t>(error),
                                                     SystemErrorText(error, ""));
    if (failure.GetCode() == FailureCode::AccessDenied) DescribeAccessDenied(failure, path);
    if (failure.GetCode() == FailureCode::FileLocked) DescribeFileLock(failure, path);
    return failure;
}

}  // namespace Tarn
