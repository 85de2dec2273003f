#include "tools/console/Console.h"

#include <csignal>

#include "core/windows/Win32.h"
// After windows.h, on which it depends.
#include <shellapi.h>

namespace Tarn {

// The arguments of main are in the local code page, which has lost the characters that it lacks.
std::vector<std::string> GetArguments(int, char**) {
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    const ScopeExit release([&] { LocalFree(wide); });
    std::vector<std::string> arguments;
    for (int index = 1; index < count; ++index) arguments.push_back(WideToUtf8(wide[index]));
    return arguments;
}

std::optional<size_t> GetTerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) return std::nullopt;
    return screen.srWindow.Right - screen.srWindow.Left + 1;
}

std::vector<int> GetStopSignals() { return {SIGINT, SIGTERM}; }

}  // namespace Tarn
