// The text of log lines. Any thread may call these functions.
#pragma once

#include <string>
#include <string_view>

#include "core/LogRecord.h"

namespace Tarn {

// The mask of a three-letter code. An unknown code is registered for the life of the process; once 64 are, it gives 0.
LogCategories LookupLogCategory(std::string_view code);
// The codes, lowest bit first: "DBG;NET".
std::string LogCategoriesToText(LogCategories categories);

// Six characters wide.
const char* LogLevelName(LogLevel level);
// The file name of the process's executable.
const char* LogModuleName();

// "2019-08-16T07:05:09.042", and "2019-08-16T07-05-09" for file names.
std::string FormatLogTimestamp(const LocalTime& time);
std::string FormatLogFileTimestamp(const LocalTime& time);

// Expands the tokens of a line format, cuts the line to the length and ends it with a newline.
//   #D time   #E module   #G categories   #H seconds since start   #L level   #M message   #T thread   ## "#"
std::string FormatLogLine(std::string_view format, const LogRecord& record, size_t maxLength = kLogBufferSize - 1);

}  // namespace Tarn
