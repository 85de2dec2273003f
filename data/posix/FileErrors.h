// Entry header.
#pragma once

#include <string_view>

#include "core/Failure.h"

namespace Tarn {

// The failure for errno, with the code that Windows gives in the same situation. Call it directly after the call that
// failed. An AccessDenied failure gets the path, if there is one, as the field "path".
Failure PosixErrorText(std::string_view path = "");

}  // namespace Tarn
