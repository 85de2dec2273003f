// Running out of memory or threads is the one failure that arrives as an exception. In the host's 32-bit address space
// a large buffer or a thread's stack may well be refused, and on a worker thread that would end the host's process.
#pragma once

#include <exception>
#include <type_traits>

#include "core/Failure.h"

namespace Tarn {

inline constexpr StaticText kShortageText = "Not enough memory or threads";

// Runs a body that returns a Maybe, and turns an exception into a failure that needs no memory itself.
template <class Body>
std::invoke_result_t<Body&> CatchShortage(Body&& body) {
    try {
        return body();
    } catch (const std::exception&) {
        return Failure(kShortageText);
    }
}

// Such a failure, with any context in front, says nothing about the data that the work was on.
inline bool IsShortage(const Failure& failure) { return failure.Message().ends_with(kShortageText.c_str()); }

}  // namespace Tarn
