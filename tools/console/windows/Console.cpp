#include "tools/console/Console.h"

#include "core/windows/Win32.h"
// After windows.h, on which it depends.
#include <shellapi.h>

#include "tools/console/StopRequests.h"

namespace Tarn {
namespace {

// Called on a thread of its own. Ctrl-Break and the closing of the console go on to the system, which ends the process.
BOOL WINAPI OnControlEvent(DWORD event) {
    if (event != CTRL_C_EVENT) return FALSE;
    return NoteStopRequest(/*fromCtrlC=*/true) ? FALSE : TRUE;
}

}  // namespace

bool OpenMissingStandardStreams(const char*) { return true; }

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

void CatchStopRequests() { SetConsoleCtrlHandler(OnControlEvent, TRUE); }

}  // namespace Tarn
