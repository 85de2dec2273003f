#include "plugin/RunningProcess.h"

#include "core/Strings.h"
#include "core/SystemError.h"
#include "core/windows/Win32.h"
#include "data/Path.h"

// Needs windows.h before it.
#include <tlhelp32.h>

namespace Tarn::Client::QelPatch {
namespace {

using QueryImageName = decltype(QueryFullProcessImageNameW);

Maybe<QueryImageName*> FindQueryImageName() {
    auto* query = FindFunction<QueryImageName>(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW");
    if (!query) return Failure("Error getting QueryFullProcessImageNameW function pointer");
    return query;
}

class WindowsProcess final : public RunningProcess {
public:
    explicit WindowsProcess(UniqueHandle handle) : handle_(std::move(handle)) {}

    Maybe<std::string> GetImagePath() const override {
        TARN_ASSIGN(QueryImageName* const query, FindQueryImageName());
        DWORD error = ERROR_NO_UNICODE_TRANSLATION;
        std::string path = QueryPath([&](DWORD length, wchar_t* buffer) -> DWORD {
            if (query(handle_.get(), 0, buffer, &length)) return length;
            error = GetLastError();
            return 0;
        });
        if (path.empty()) return FailureFromErrorCode(error, "");
        return path;
    }

    Maybe<void> Terminate() override {
        if (!TerminateProcess(handle_.get(), 1)) return FailureFromLastError("");
        return kSuccess;
    }

    Maybe<void> WaitForExit(std::chrono::milliseconds timeout) const override {
        const DWORD result = WaitForSingleObject(handle_.get(), static_cast<DWORD>(timeout.count()));
        if (result == WAIT_OBJECT_0) return kSuccess;
        return FailureFromErrorCode(result == WAIT_FAILED ? GetLastError() : result, "");
    }

private:
    UniqueHandle handle_;
};

}  // namespace

Maybe<std::vector<ProcessEntry>> ListProcesses() {
    TARN_TRY(FindQueryImageName());  // without it no process can be identified
    const UniqueHandle snapshot = OwnHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return MakeLastErrorFailure("Error listing running processes");

    PROCESSENTRY32W entry = {.dwSize = sizeof entry};
    if (!Process32FirstW(snapshot.get(), &entry)) return MakeLastErrorFailure("Error enumerating processes");
    std::vector<ProcessEntry> processes;
    do {
        processes.push_back({entry.th32ProcessID, WideToUtf8(entry.szExeFile)});
    } while (Process32NextW(snapshot.get(), &entry));
    return processes;
}

bool IsImageOf(const std::string& imagePath, const std::string& path) {
    return EqualsNoCase(NormalizePath(imagePath), NormalizePath(path));
}

Maybe<std::unique_ptr<RunningProcess>> RunningProcess::Open(uint64_t pid) {
    constexpr DWORD kAccess = PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
    UniqueHandle handle(OpenProcess(kAccess, FALSE, static_cast<DWORD>(pid)));
    if (!handle) return FailureFromLastError("");
    return std::make_unique<WindowsProcess>(std::move(handle));
}

}  // namespace Tarn::Client::QelPatch
