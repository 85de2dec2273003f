#pragma once

#include <string>

namespace Tarn {

// For text that comes in the user's default encoding: the ANSI code page on Windows, and that of the environment's
// locale on POSIX. Converts the whole text or, when it is malformed, returns an empty one.
std::string LocalCodePageToUtf8(const std::string& text);

}  // namespace Tarn
