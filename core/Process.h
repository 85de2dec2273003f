// The running process and its threads.
#pragma once

#include <cstdint>
#include <string>

namespace Tarn {

// The path of the process's executable in UTF-8, with the system's separators; empty when it cannot be read. Where the
// system doesn't show the executable itself (Linux without /proc), it is the path that the process was started by, with
// its links resolved, when that path names its folder: from the root, or from `startDirectory`, which is then the
// working directory that the process started in. A bare name gives nothing, so that no caller takes a file of the
// working directory for one beside the program.
std::string GetExecutablePath(const std::string& startDirectory = {});

// Ends the process at once, running no destructor or exit handler, and never with status 0.
[[noreturn]] void TerminateProcessNow();

// "default", "full" or "limited", after Windows' elevation types; on POSIX root is "full". Null when it is not known.
const char* GetProcessElevation();

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

// Names the calling thread for debuggers and crash reports. Linux keeps 15 bytes of the name.
void SetThreadName(const std::string& name);

// Hands a line to an attached debugger. POSIX has no such channel, so there it does nothing.
void WriteDebuggerOutput(const std::string& line);

}  // namespace Tarn
