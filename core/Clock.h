#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace Tarn {

// The one monotonic clock: every time stamp, deadline and duration comes from it.
using SteadyTime = std::chrono::steady_clock::time_point;
inline SteadyTime SteadyNow() { return std::chrono::steady_clock::now(); }

inline double ToSeconds(std::chrono::nanoseconds duration) { return std::chrono::duration<double>(duration).count(); }
// Saturates at about a century, so that the result can be added to a time; negative numbers and NaN give zero.
std::chrono::nanoseconds FromSeconds(double seconds);
inline double SecondsSince(SteadyTime start) { return ToSeconds(SteadyNow() - start); }
// Since this function was first called.
double SecondsSinceStart();

// Calendar time since 1970-01-01 UTC, in the 100 ns ticks of Windows file times.
using FileTimeTicks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
using SystemTime = std::chrono::sys_time<FileTimeTicks>;
inline SystemTime SystemNow() { return std::chrono::floor<FileTimeTicks>(std::chrono::system_clock::now()); }

// 1970-01-01 as a file time, which counts from 1601.
inline constexpr uint64_t kUnixEpochFileTime = 116'444'736'000'000'000;
// Times before 1970 give 1970-01-01.
SystemTime FileTimeToTimePoint(uint64_t fileTime);

// "2019-08-16T07:05:09Z" and "2019-08-16T07:05:09.042Z" for a time since 1970; empty before 1970 or after 9999.
std::string FormatIso8601Utc(std::chrono::seconds sinceEpoch);
std::string FormatIso8601Utc(std::chrono::milliseconds sinceEpoch);
inline std::string FormatIso8601UtcNow() {
    return FormatIso8601Utc(std::chrono::floor<std::chrono::seconds>(SystemNow().time_since_epoch()));
}

struct LocalTime {
    int32_t year, month, day, hour, minute, second, millisecond;
};
LocalTime GetLocalTimeFields();

}  // namespace Tarn
