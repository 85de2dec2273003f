/*
 * Starts the program and keeps its process handle, through which the other methods wait for it and
 * end it.
 */
#include "tests/plugin/IdleProcess.h"

#include <stdexcept>

#include "core/Files.h"
#include "core/windows/Win32.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {

IdleProcess::IdleProcess(const std::string& path, const std::string& argument) {
    if (!IsFile(path)) WriteTestFile(path, ReadTestFile(ProgramDirectory() + "/idle-program.exe"));
    std::wstring commandLine = Utf8ToWide('"' + path + "\" " + argument);
    STARTUPINFOW startup = {.cb = sizeof startup};
    PROCESS_INFORMATION child;
    // CreateProcessW may write to the command line, so it gets a buffer that can be changed.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        throw std::runtime_error("Can't start " + path);
    }
    CloseHandle(child.hThread);
    handle_ = child.hProcess;
    pid_ = child.dwProcessId;
}

IdleProcess::~IdleProcess() {
    const UniqueHandle process(handle_);
    TerminateProcess(process.get(), 1);
    // Termination is asynchronous; without the wait the program's file could still be in use when
    // a test deletes it.
    WaitForSingleObject(process.get(), INFINITE);
}

bool IdleProcess::IsRunning() const { return WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }

}  // namespace Tarn::Testing
