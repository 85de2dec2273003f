#pragma once

#include <cstdint>

#include "core/Clock.h"

namespace Tarn {

enum class LogLevel : int32_t { Okay = 0, Warn = 1, Error = 2, Always = 3 };

// A mask with one bit per three-letter category code. LookupLogCategory registers further ones.
using LogCategories = uint64_t;

namespace LogCategory {
inline constexpr LogCategories kDebug = 1 << 0;        // DBG
inline constexpr LogCategories kGeneral = 1 << 1;      // GEN
inline constexpr LogCategories kExtra = 1 << 2;        // XTR
inline constexpr LogCategories kPerformance = 1 << 3;  // PRF
inline constexpr LogCategories kMemory = 1 << 4;       // MEM
inline constexpr LogCategories kDisk = 1 << 5;         // DSK
inline constexpr LogCategories kNetwork = 1 << 6;      // NET
inline constexpr LogCategories kTest = 1 << 7;         // TST
inline constexpr LogCategories kStructured = 1 << 8;   // STR
}  // namespace LogCategory

// Messages and formatted lines, with their NUL, are cut to this size.
inline constexpr size_t kLogBufferSize = 8192;

// What the process-wide logger offers to its targets.
struct LogRecord {
    LocalTime time;
    LogLevel level;
    LogCategories categories;
    const char* message;
};

}  // namespace Tarn
