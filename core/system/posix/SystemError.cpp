#include "core/system/SystemError.h"

#include <cerrno>
#include <cstring>

namespace Tarn {

uint32_t LastErrorCode() { return errno; }

std::string SystemErrorText(uint32_t errorCode, const char* ifUnknown) {
    const char* text = strerrordesc_np(static_cast<int>(errorCode));
    return text ? text : ifUnknown;
}

}  // namespace Tarn
