#pragma once

#include <cstdarg>
#include <cstddef>

#include "core/LogTarget.h"

namespace Tarn {

// The logger as plain C functions, for handing across a module boundary. Logger.h and LogFormat.h describe them.
// Those that fill a buffer cut their text to its size, NUL included.
struct LogApiTable {
    int32_t (*GetLogApiVersion)();
    void (*AddRefLogger)();
    void (*ReleaseLogger)();
    void (*SetLogLevel)(LogLevel);
    LogLevel (*GetLogLevel)();
    void (*SetLogSuppressedCategories)(LogCategories);
    LogCategories (*GetLogSuppressedCategories)();
    void (*DisableLogging)();
    void (*EnableLogging)();
    void (*SetLoggerSecondFlag)();    // reserved
    void (*ClearLoggerSecondFlag)();  // reserved
    void (*AttachLogTarget)(LogTargetInterface*);
    void (*DetachLogTarget)(LogTargetInterface*);
    LogTargetInterface* (*FindLogTarget)(const char* name);
    LogTargetInterface* (*GetStdOutLogTarget)();
    LogTargetInterface* (*GetStdErrLogTarget)();
    LogTargetInterface* (*GetDebuggerConsoleLogTarget)();
    LogCategories (*LogCategoryMask)(LogCategories* mask, const char* code);
    void (*LogCategoriesToText)(char* buffer, size_t size, LogCategories);
    void (*FormatLogLine)(char* buffer, size_t size, const char* format, const LogRecord*);
    const char* (*LogLevelName)(LogLevel);
    const char* (*LogModuleName)();
    void (*GetLogLocalTime)(LocalTime*);
    void (*FormatLogTimestamp)(char* buffer, size_t size, const LocalTime*);
    void (*FormatLogFileTimestamp)(char* buffer, size_t size, const LocalTime*);
    void (*WriteLogV)(LogLevel, LogCategories, const char* format, va_list arguments);
};

const LogApiTable& GetLogApiTable();

}  // namespace Tarn
