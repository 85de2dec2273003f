#include "core/SystemError.h"

#include <cerrno>
#include <cstring>

namespace Tarn {

uint32_t LastErrorCode() { return errno; }

// The codes that Windows gives in the same situations map alike: opening a directory as a file is access denied there.
FailureCode SystemErrorFailureCode(uint32_t errorCode) {
    switch (static_cast<int>(errorCode)) {
        case ENOENT:
        case ENOTDIR:
            return FailureCode::FileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return FailureCode::AccessDenied;
        case ENOSPC:
        case EDQUOT:
            return FailureCode::NoDiskSpace;
        case EBUSY:
        case ETXTBSY:
        case EWOULDBLOCK:
            return FailureCode::FileLocked;
        case EIO:
        case EBADMSG:
        case EUCLEAN:
            return FailureCode::CorruptData;
        case ECANCELED:
            return FailureCode::Cancelled;
        default:
            return FailureCode::Unspecified;
    }
}

std::string SystemErrorText(uint32_t errorCode, const char* ifUnknown) {
    const char* text = strerrordesc_np(static_cast<int>(errorCode));
    return text ? text : ifUnknown;
}

}  // namespace Tarn
