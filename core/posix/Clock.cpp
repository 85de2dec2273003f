#include "core/Clock.h"

#include <ctime>

namespace Tarn {

LocalTime GetLocalTimeFields() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const auto millisecond = static_cast<int32_t>(now.tv_nsec / 1'000'000);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     millisecond};
}

}  // namespace Tarn
