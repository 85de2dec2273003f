#include "core/Clock.h"

#include <windows.h>

namespace Tarn {

LocalTime GetLocalTimeFields() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace Tarn
