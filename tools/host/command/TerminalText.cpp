/*
 * Makes text fit for a terminal by handing it to EscapeUnprintable.
 */
#include "tools/host/command/TerminalText.h"

#include "core/Unicode.h"

namespace Tarn::StandIn {

std::string EscapeForTerminal(std::string_view text) { return EscapeUnprintable(text); }

}  // namespace Tarn::StandIn
