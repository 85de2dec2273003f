#include <algorithm>
#include <cstddef>

#include "core/SystemError.h"
#include "core/windows/Win32.h"
#include "plugin/SystemProbes.h"

// Needs windows.h before it.
#include <winternl.h>

namespace Tarn::Client::QelPatch {
namespace {

struct OpenedProcess {
    UniqueHandle handle;
    PROCESS_BASIC_INFORMATION information;
};

Maybe<OpenedProcess> OpenForQuery(uint64_t pid, DWORD extraAccess) {
    const auto query =
        FindFunction<decltype(NtQueryInformationProcess)>(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
    if (!query) return MakeLastErrorFailure("Error getting pointer to NtQueryInformationProcess");

    UniqueHandle handle(OpenProcess(PROCESS_QUERY_INFORMATION | extraAccess, FALSE, static_cast<DWORD>(pid)));
    if (!handle) return MakeLastErrorFailure("Error opening process {pid}", pid);

    PROCESS_BASIC_INFORMATION information;
    const NTSTATUS status = query(handle.get(), ProcessBasicInformation, &information, sizeof information, nullptr);
    if (status != 0) return MakeErrorCodeFailure(status, "Error querying process information");
    return OpenedProcess{std::move(handle), information};
}

Maybe<void> ReadMemory(const OpenedProcess& process, const void* address, void* buffer, size_t size) {
    if (!ReadProcessMemory(process.handle.get(), address, buffer, size, nullptr)) return FailureFromLastError("");
    return kSuccess;
}

}  // namespace

Maybe<uint64_t> GetParentProcessId(uint64_t pid) {
    TARN_ASSIGN(const OpenedProcess process, OpenForQuery(pid, 0));
    return process.information.InheritedFromUniqueProcessId;
}

Maybe<std::string> GetProcessCommandLine(uint64_t pid) {
    TARN_ASSIGN(const OpenedProcess process, OpenForQuery(pid, PROCESS_VM_READ));

    // Only the start of the PEB is the same in every version of Windows.
    PEB peb;
    constexpr size_t kPebPrefix = offsetof(PEB, ProcessParameters) + sizeof(void*);
    TARN_TRY(ReadMemory(process, process.information.PebBaseAddress, &peb, kPebPrefix),
             "Error reading PEB for process {pid}", pid);

    RTL_USER_PROCESS_PARAMETERS parameters;
    TARN_TRY(ReadMemory(process, peb.ProcessParameters, &parameters, sizeof parameters),
             "Error reading parameters for process {pid}", pid);

    std::wstring line(std::min(parameters.CommandLine.Length / sizeof(wchar_t), kMaxCommandLineLength), L'\0');
    TARN_TRY(ReadMemory(process, parameters.CommandLine.Buffer, line.data(), line.size() * sizeof(wchar_t)),
             "Error reading command line for process {pid}", pid);
    if (!line.empty() && IS_HIGH_SURROGATE(line.back())) line.pop_back();  // the cut has split a pair
    return WideToUtf8(line.c_str());
}

}  // namespace Tarn::Client::QelPatch
