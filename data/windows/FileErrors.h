#pragma once

#include <string_view>

#include "core/Failure.h"

namespace Tarn {

// The failure for the thread's last Windows error. Call it directly after the call that failed. With a path, an
// AccessDenied or FileLocked failure gets its diagnosis.
Failure WindowsErrorText(std::string_view path = "");

// Adds "path" and, as far as Windows tells them, "userSid", "userIntegrityLevel", "userElevation", "userAdmin" and the
// file's security descriptor as "sddl". Does nothing for an empty path.
void DescribeAccessDenied(Failure& failure, std::string_view path);

// Puts the first process that holds the file and can be named in front of the message, with the fields "process",
// "pid" and "started". Does nothing for an empty path.
void DescribeFileLock(Failure& failure, std::string_view path);

}  // namespace Tarn
