#include "tools/console/Console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <utility>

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

// Whether a standard handle is one that a stream can be: a console or another character device, a pipe or a file.
bool IsStream(HANDLE handle) {
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return true;
    // The standard information needs no right on the handle: a file opened only for writing, as a shell opens one
    // for a program's output, gives it, where its attributes need the right to read them.
    FILE_STANDARD_INFO file;
    return type == FILE_TYPE_DISK && GetFileInformationByHandleEx(handle, FileStandardInfo, &file, sizeof file) &&
           !file.Directory;
}

}  // namespace

// Null or INVALID_HANDLE_VALUE for a stream is safe as it is: the C library keeps its descriptors 0 to 2 for the
// streams whether or not they have a handle, so no file takes their place, and a write to such a stream fails. A
// handle that the parent named but didn't pass on is another matter: its value may be one of this process's own, such
// as that of the working directory, which the library then writes to, and which the next file opened gets once the
// working directory changes. Such a stream goes onto the null device, and the handle stays with its owner.
bool OpenMissingStandardStreams(const char* programName) {
    constexpr std::pair<DWORD, int> kStreams[] = {{STD_INPUT_HANDLE, 0}, {STD_OUTPUT_HANDLE, 1}, {STD_ERROR_HANDLE, 2}};
    for (const auto& [stream, descriptor] : kStreams) {
        const HANDLE handle = GetStdHandle(stream);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || IsStream(handle)) continue;
        const int nowhere = _wopen(L"NUL", _O_RDWR | _O_BINARY);
        // The library closes what it held as the stream, which is not its to close.
        const bool owned = SetHandleInformation(handle, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE);
        const bool moved = nowhere >= 0 && _dup2(nowhere, descriptor) == 0;
        if (owned) SetHandleInformation(handle, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
        if (nowhere >= 0) _close(nowhere);
        if (!moved) {
            std::fprintf(stderr, "%s: Couldn't open NUL in place of a standard stream that is none\n", programName);
            return false;
        }
        SetStdHandle(stream, reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
    }
    return true;
}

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
