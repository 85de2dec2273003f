/*
 * Builds the failure for a failed system call from errno alone.
 */
#include "data/posix/FileErrors.h"

#include <cerrno>

#include "core/SystemError.h"
#include "data/NativeFiles.h"

namespace Tarn {

Failure PosixErrorText(std::string_view path) {
    // Copied at once, as the calls below may change errno.
    const int error = errno;
    Failure failure = NativeFiles::MakeSystemFailure(SystemErrorFailureCode(error), error, SystemErrorText(error));
    if (failure.GetCode() == FailureCode::AccessDenied && !path.empty()) failure.GetFields().Set("path", path);
    return failure;
}

}  // namespace Tarn
