#include "core/LogApi.h"

#include "core/LogFormat.h"
#include "core/Logger.h"

namespace Tarn {
namespace {

void CopyCString(char* buffer, size_t size, const std::string& text) {
    if (size > 0) buffer[text.copy(buffer, size - 1)] = '\0';
}

template <std::string (*Format)(const LocalTime&)>
void FormatTimeInto(char* buffer, size_t size, const LocalTime* time) {
    CopyCString(buffer, size, Format(*time));
}

void FormatCategoriesInto(char* buffer, size_t size, LogCategories categories) {
    CopyCString(buffer, size, LogCategoriesToText(categories));
}

void FormatLineInto(char* buffer, size_t size, const char* format, const LogRecord* record) {
    if (size > 0) CopyCString(buffer, size, FormatLogLine(format, *record, size - 1));
}

}  // namespace

const LogApiTable& GetLogApiTable() {
    static constexpr LogApiTable kTable = {
        .GetLogApiVersion = [] { return 1; },
        .AddRefLogger = AddRefLogger,
        .ReleaseLogger = ReleaseLogger,
        .SetLogLevel = SetLogLevel,
        .GetLogLevel = GetLogLevel,
        .SetLogSuppressedCategories = SetLogSuppressedCategories,
        .GetLogSuppressedCategories = GetLogSuppressedCategories,
        .DisableLogging = DisableLogging,
        .EnableLogging = EnableLogging,
        .SetLoggerSecondFlag = [] {},
        .ClearLoggerSecondFlag = [] {},
        .AttachLogTarget = AttachLogTarget,
        .DetachLogTarget = DetachLogTarget,
        .FindLogTarget = FindLogTarget,
        .GetStdOutLogTarget = GetStdOutLogTarget,
        .GetStdErrLogTarget = GetStdErrLogTarget,
        .GetDebuggerConsoleLogTarget = GetDebuggerConsoleLogTarget,
        .LogCategoryMask = [](LogCategories* mask, const char* code) { return *mask = LookupLogCategory(code); },
        .LogCategoriesToText = FormatCategoriesInto,
        .FormatLogLine = FormatLineInto,
        .LogLevelName = LogLevelName,
        .LogModuleName = LogModuleName,
        .GetLogLocalTime = [](LocalTime* time) { *time = GetLocalTimeFields(); },
        .FormatLogTimestamp = FormatTimeInto<FormatLogTimestamp>,
        .FormatLogFileTimestamp = FormatTimeInto<FormatLogFileTimestamp>,
        .WriteLogV = WriteLogV,
    };
    return kTable;
}

}  // namespace Tarn
