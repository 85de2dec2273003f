#include "core/LogFormat.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/Process.h"
#include "core/Strings.h"

namespace Tarn {
namespace {

constexpr size_t kMaxCategories = 64;

struct LogCategoryTable {
    std::mutex mutex;
    std::vector<std::string> codes = {"DBG", "GEN", "XTR", "PRF", "MEM", "DSK", "NET", "TST", "STR"};
};

LogCategoryTable& CategoryTable() {
    static LogCategoryTable table;
    return table;
}

std::string ExpandToken(char token, const LogRecord& record) {
    switch (token) {
        case 'D':
            return FormatLogTimestamp(record.time);
        case 'E':
            return LogModuleName();
        case 'G':
            return LogCategoriesToText(record.categories);
        case 'H': {
            const auto milliseconds = static_cast<int64_t>(SecondsSinceStart() * 1000);
            return CheckedFormat("%06d.%03d", milliseconds / 1000, milliseconds % 1000);
        }
        case 'L':
            return LogLevelName(record.level);
        case 'M':
            return record.message;
        case 'T':
            return CheckedFormat("%08X", CurrentThreadId());
        default:
            return {token};
    }
}

}  // namespace

LogCategories LookupLogCategory(std::string_view code) {
    code = code.substr(0, 3);
    auto& [mutex, codes] = CategoryTable();
    const std::lock_guard lock(mutex);
    const size_t bit = std::ranges::find(codes, code) - codes.begin();
    if (bit == kMaxCategories) return 0;
    if (bit == codes.size()) codes.emplace_back(code);
    return LogCategories{1} << bit;
}

std::string LogCategoriesToText(LogCategories categories) {
    auto& [mutex, codes] = CategoryTable();
    const std::lock_guard lock(mutex);
    std::vector<std::string> present;
    for (size_t bit = 0; bit < kMaxCategories; ++bit) {
        if (categories >> bit & 1) present.push_back(bit < codes.size() ? codes[bit] : "???");
    }
    return JoinStrings(present, ";");
}

const char* LogLevelName(LogLevel level) {
    constexpr const char* kNames[] = {"  OKAY", "  WARN", " ERROR", "ALWAYS"};
    return kNames[static_cast<size_t>(std::clamp(level, LogLevel::Okay, LogLevel::Always))];
}

const char* LogModuleName() {
    static const std::string name = [] {
        const std::string path = GetExecutablePath();
        return path.empty() ? "<unknown>" : path.substr(path.find_last_of("/\\") + 1);
    }();
    return name.c_str();
}

std::string FormatLogTimestamp(const LocalTime& time) {
    return CheckedFormat("%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.year, time.month, time.day, time.hour, time.minute,
                         time.second, time.millisecond);
}

std::string FormatLogFileTimestamp(const LocalTime& time) {
    return CheckedFormat("%04d-%02d-%02dT%02d-%02d-%02d", time.year, time.month, time.day, time.hour, time.minute,
                         time.second);
}

std::string FormatLogLine(std::string_view format, const LogRecord& record, size_t maxLength) {
    if (maxLength == 0) return "";
    std::string line;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '#') {
            line += format[i];
        } else if (++i < format.size()) {
            line += ExpandToken(format[i], record);
        }
    }
    line.resize(std::min(line.size() - (line.ends_with('\n') ? 1 : 0), maxLength - 1));
    return line + '\n';
}

}  // namespace Tarn
