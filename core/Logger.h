// The process-wide logger: it filters a message, renders it once and offers it to each attached target.
// Any thread may call these functions. The logger's lock is held while a target writes, so a target must not log.
#pragma once

#include <cstdarg>
#include <string>

#include "core/Field.h"
#include "core/LogRecord.h"
#include "core/LogTarget.h"

namespace Tarn {

// The logger starts on first use, with the level Warn, XTR suppressed, and standard error and the debugger's console
// attached. Releasing the last reference detaches every target, and the next use starts it afresh.
void AddRefLogger();
void ReleaseLogger();

void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();
void SetLogSuppressedCategories(LogCategories categories);
LogCategories GetLogSuppressedCategories();
void DisableLogging();
void EnableLogging();

// Attaching twice delivers twice; detaching removes every occurrence. A LogTarget attaches itself instead.
void AttachLogTarget(LogTargetInterface* target);
void DetachLogTarget(LogTargetInterface* target);
// Attaches it unless it is attached already.
void AttachLogTargetOnce(LogTargetInterface* target);
bool IsLogTargetAttached(LogTargetInterface* target);
// The first attached target of that name, or null.
LogTargetInterface* FindLogTarget(const char* name);
LogTargetInterface* GetStdOutLogTarget();
LogTargetInterface* GetStdErrLogTarget();
LogTargetInterface* GetDebuggerConsoleLogTarget();

void WriteLogV(LogLevel level, LogCategories categories, const char* format, va_list arguments);
[[gnu::format(__printf__, 3, 4)]] void LogPrintf(LogLevel level, LogCategories categories, const char* format, ...);

// A LogSink into the logger, in the category STR. Verbose records are also XTR, which is suppressed by default.
void WriteStructuredLog(LogLevel level, const FieldMap& fields, const std::string& text);

// Logs the report of a failed assertion, made of the parts that are given, and returns.
void ReportAssertion(const char* expression, const char* description = nullptr, const char* file = nullptr,
                     int line = 0, const char* function = nullptr);

}  // namespace Tarn
