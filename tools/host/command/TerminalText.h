#pragma once

#include <string>
#include <string_view>

namespace Tarn::StandIn {

// The text as it is safe to print to a terminal: each byte of a control character (0x00 to 0x1F, 0x7F, and U+0080
// to U+009F) and each byte that is not part of UTF-8 becomes "\xNN", so that text from a CDN or the plug-in cannot
// drive the terminal. A backslash stays as it is.
std::string EscapeForTerminal(std::string_view text);

}  // namespace Tarn::StandIn
