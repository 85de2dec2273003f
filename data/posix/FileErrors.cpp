#include "TarnPatching/Data/fs/posix/FileErrors.h"

#include <cerrno>

#include "TarnPatching/Data/fs/NativeFiles.h"
#include "core/system/SystemError.h"

namespace Tarn {

Failure PosixErrorText(std::string_view path) {
    const int error = errno;
    Failure failure = NativeFiles::MakeSystemFailure(SystemErrorFailureCode(error), error, SystemErrorText(error));
    if (failure.GetCode() == FailureCode::AccessDenied && !path.empty()) failure.GetFields().Set("path", path);
    return failure;
}

}  // namespace Tarn
