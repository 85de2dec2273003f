// Entry header.
#pragma once

#include <exception>

#include "core/Logger.h"

namespace Tarn {

// Runs the body of a C callback, which no exception may leave. Logs one that tries to, and then returns false.
template <class Body>
bool RunGuarded(const char* activity, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& exception) {
        LogPrintf(LogLevel::Error, LogCategory::kDebug, "Exception in %s: %s", activity, exception.what());
    } catch (...) {
        LogPrintf(LogLevel::Error, LogCategory::kDebug, "Exception in %s", activity);
    }
    return false;
}

}  // namespace Tarn
