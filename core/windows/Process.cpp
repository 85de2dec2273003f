#include "core/Process.h"

#include <cstdlib>

#include "core/Unicode.h"
#include "core/windows/Win32.h"

namespace Tarn {
namespace {

constexpr DWORD kThreadNameException = 0x406D1388;

LONG CALLBACK IgnoreThreadNameException(EXCEPTION_POINTERS* exception) {
    const bool isOurs = exception->ExceptionRecord->ExceptionCode == kThreadNameException;
    return isOurs ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

// Before Windows 10 a thread's name exists only in a debugger, which reads it from this exception.
void SetThreadNameByException(const char* name) {
    constexpr ULONG_PTR kRecordType = 0x1000;
    constexpr ULONG_PTR kCallingThread = 0xFFFFFFFF;
    const ULONG_PTR record[] = {kRecordType, reinterpret_cast<ULONG_PTR>(name), kCallingThread, 0};
    void* handler = AddVectoredExceptionHandler(1, IgnoreThreadNameException);
    if (!handler) return;
    RaiseException(kThreadNameException, 0, std::size(record), record);
    RemoveVectoredExceptionHandler(handler);
}

}  // namespace

std::string GetExecutablePath(const std::string&) {
    return QueryPath([](DWORD capacity, wchar_t* buffer) { return GetModuleFileNameW(nullptr, buffer, capacity); });
}

void TerminateProcessNow() {
    TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
    std::_Exit(EXIT_FAILURE);
}

const char* GetProcessElevation() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    const UniqueHandle owner(token);

    TOKEN_ELEVATION_TYPE type;
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size)) return nullptr;
    switch (type) {
        case TokenElevationTypeDefault:
            return "default";
        case TokenElevationTypeFull:
            return "full";
        case TokenElevationTypeLimited:
            return "limited";
        default:
            return nullptr;
    }
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

void SetThreadName(const std::string& name) {
    using SetDescription = HRESULT WINAPI(HANDLE, PCWSTR);
    if (auto* describe = FindFunction<SetDescription>(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")) {
        describe(GetCurrentThread(), Utf8ToWide(name).c_str());
    } else {
        SetThreadNameByException(name.c_str());
    }
}

void WriteDebuggerOutput(const std::string& line) { OutputDebugStringA(line.c_str()); }

}  // namespace Tarn
