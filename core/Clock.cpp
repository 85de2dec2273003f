#include "core/Clock.h"

#include <algorithm>

#include "core/CheckedFormat.h"

namespace Tarn {

using namespace std::chrono;

nanoseconds FromSeconds(double seconds) {
    constexpr double kLongest = 3e9;
    return duration_cast<nanoseconds>(duration<double>(seconds > 0 ? std::min(seconds, kLongest) : 0));
}

double SecondsSinceStart() {
    static const SteadyTime start = SteadyNow();
    return SecondsSince(start);
}

SystemTime FileTimeToTimePoint(uint64_t fileTime) {
    return SystemTime(
        FileTimeTicks(std::clamp<uint64_t>(fileTime, kUnixEpochFileTime, INT64_MAX) - kUnixEpochFileTime));
}

// By the standard calendar rather than gmtime, whose time_t ends in 2038 in the 32-bit build.
std::string FormatIso8601Utc(seconds sinceEpoch) {
    const sys_seconds time(sinceEpoch);
    if (sinceEpoch < 0s || time >= sys_days(10000y / January / 1)) return "";
    const year_month_day date(floor<days>(time));
    const hh_mm_ss clock(time - floor<days>(time));
    return CheckedFormat("%04d-%02d-%02dT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
                         unsigned(date.day()), clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

std::string FormatIso8601Utc(milliseconds sinceEpoch) {
    std::string text = FormatIso8601Utc(floor<seconds>(sinceEpoch));
    if (!text.empty()) text.insert(text.size() - 1, CheckedFormat(".%03d", sinceEpoch.count() % 1000));
    return text;
}

}  // namespace Tarn
