// Failures from the operating system's error codes: GetLastError on Windows, errno on POSIX.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Failure.h"

namespace Tarn {

// The calling thread's last error. Read it directly after the call that failed.
uint32_t LastErrorCode();

// The system's text for the code, without its line break.
std::string SystemErrorText(uint32_t errorCode, const char* ifUnknown = "Failed to get error text");

// The failure code for a system error code, so that a caller decides on what happened, not on a platform's number:
// not found, access denied, no disk space, locked, corrupt data or cancelled; Unspecified for any other code.
FailureCode SystemErrorFailureCode(uint32_t errorCode);

// "context: Error code N: system text", or the same without the context. The failure's code is the mapped one; the
// raw code stays in the message and in the field "errorCode".
Failure FailureFromErrorCode(uint32_t errorCode, std::string_view context);

inline Failure FailureFromLastError(std::string_view context) { return FailureFromErrorCode(LastErrorCode(), context); }

// The same with a named template as the context.
template <class... Values>
Failure MakeErrorCodeFailure(uint32_t errorCode, StaticText format, const Values&... values) {
    return AddFailureContext(FailureFromErrorCode(errorCode, ""), format, values...);
}

template <class... Values>
Failure MakeLastErrorFailure(StaticText format, const Values&... values) {
    return MakeErrorCodeFailure(LastErrorCode(), format, values...);
}

}  // namespace Tarn
