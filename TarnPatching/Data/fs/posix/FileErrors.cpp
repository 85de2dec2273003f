/*
 * Turns the errno left by a failed file call into a Failure: a switch picks the failure code, and
 * the number and the system's text go in beside it. It must be called right after the failed call,
 * before anything else sets errno.
 */
#include "TarnPatching/Data/fs/posix/FileErrors.h"

#include <cerrno>

#include "TarnPatching/Data/fs/NativeFiles.h"
#include "core/system/SystemError.h"

namespace Tarn {
namespace {

FailureCode FailureCodeOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FailureCode::FileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return FailureCode::AccessDenied;
        case ETXTBSY:
        case EBUSY:
            return FailureCode::FileLocked;
        case ENOSPC:
        case EDQUOT:
            return FailureCode::NoDiskSpace;
        case ECANCELED:
            return FailureCode::Cancelled;
        case EIO:
        case EBADMSG:
        case EUCLEAN:
            return FailureCode::CorruptData;
        default:
            return FailureCode::Unspecified;
    }
}

}  // namespace

Failure PosixErrorText(std::string_view path) {
    // Copied before anything else runs, because the calls below may themselves change errno.
    const int error = errno;
    Failure failure = NativeFiles::MakeSystemFailure(FailureCodeOf(error), error, SystemErrorText(error));
    if (failure.GetCode() == FailureCode::AccessDenied && !path.empty()) failure.GetFields().Set("path", path);
    return failure;
}

}  // namespace Tarn
