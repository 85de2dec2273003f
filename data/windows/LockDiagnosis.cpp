/*
 * Finds which running program holds a file open and adds its name, process ID and age to a failure
 * that is already being reported. DescribeFileLock asks the Restart Manager for the holders of the
 * path, then asks each process in turn for its program name. Whatever goes wrong on the way leaves
 * the failure as it was, since the diagnosis is only an addition to it.
 */
#include <iterator>
#include <vector>

#include "core/Clock.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"
#include "data/Path.h"
#include "data/windows/FileErrors.h"

// Needs windows.h before it.
#include <restartmanager.h>

namespace Tarn {
namespace {

// Asks the Restart Manager, which is loaded only for this. Empty when it knows of none, or cannot be asked.
std::vector<RM_PROCESS_INFO> FindProcessesHolding(const std::wstring& path) {
    const UniqueLibrary library = LoadSystemLibrary(L"Rstrtmgr.dll");
    const auto startSession = FindFunction<decltype(RmStartSession)>(library.get(), "RmStartSession");
    const auto registerResources = FindFunction<decltype(RmRegisterResources)>(library.get(), "RmRegisterResources");
    const auto getList = FindFunction<decltype(RmGetList)>(library.get(), "RmGetList");
    const auto endSession = FindFunction<decltype(RmEndSession)>(library.get(), "RmEndSession");
    if (!startSession || !registerResources || !getList || !endSession) return {};

    DWORD session = 0;
    wchar_t key[CCH_RM_SESSION_KEY + 1] = {};
    if (startSession(&session, 0, key) != ERROR_SUCCESS) return {};
    // Declared after the library, and so run before it is unloaded: endSession points into that
    // DLL. It covers each return below as well.
    const ScopeExit end([&] { endSession(session); });

    const wchar_t* file = path.c_str();
    if (registerResources(session, 1, &file, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) return {};

    UINT needed = 0;
    UINT count = 0;
    DWORD rebootReasons = 0;
    // With room for 0 entries, this call only reports in needed how many there are, and so its
    // status is ignored. If more holders appear before the second call, that one fails and the
    // result is empty.
    getList(session, &needed, &count, nullptr, &rebootReasons);
    std::vector<RM_PROCESS_INFO> processes(needed);
    count = needed;
    if (getList(session, &needed, &count, processes.data(), &rebootReasons) != ERROR_SUCCESS) return {};
    processes.resize(count);
    return processes;
}

// The file name of the process's program; empty when the process cannot be asked.
std::string GetProgramName(DWORD processId) {
    const auto queryImageName = FindFunction<decltype(QueryFullProcessImageNameW)>(GetModuleHandleW(L"kernel32.dll"),
                                                                                   "QueryFullProcessImageNameW");
    const UniqueHandle process = OwnHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    wchar_t image[MAX_PATH];
    DWORD length = std::size(image);
    // length goes in as the buffer's capacity and comes back as the characters written, without
    // the terminator.
    if (!queryImageName || !process || !queryImageName(process.get(), 0, image, &length)) return "";
    return GetFileName(WideToUtf8({image, length}));
}

}  // namespace

void DescribeFileLock(Failure& failure, std::string_view path) {
    if (path.empty()) return;
    for (const RM_PROCESS_INFO& holder : FindProcessesHolding(Utf8ToWide(path))) {
        const auto& [processId, startTime] = holder.Process;
        const std::string program = GetProgramName(processId);
        if (program.empty()) continue;

        const SystemTime started = FileTimeToTimePoint(JoinHalves(startTime.dwHighDateTime, startTime.dwLowDateTime));
        AddFailureContext(failure,
                          "File is locked by process {process} with PID {pid} which started {started:.3f} secs ago",
                          program, processId, ToSeconds(SystemNow() - started));
        // Only the first holder that can be named is reported.
        return;
    }
}

}  // namespace Tarn
