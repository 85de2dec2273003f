/*
 * Starts a bash script from a Windows program under Wine, after Wine has translated the script's
 * path to a Unix one.
 */
#include "tests/support/ServerPlatform.h"

#include <stdexcept>

#include "core/Unicode.h"
#include "core/windows/Win32.h"

namespace Tarn::Testing {

void BlockBrokenPipeSignal() {}  // Windows has no such signal

std::string ToUnixPath(const std::string& path) {
    const auto convert =
        FindFunction<char*(const wchar_t*)>(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    // Looked up at run time because only Wine's kernel32 exports it; on real Windows the pointer
    // is null and the call throws below.
    char* converted = convert ? convert(Utf8ToWide(path).c_str()) : nullptr;
    if (!converted) throw std::runtime_error("Only Wine knows a Unix name for " + path);
    const ScopeExit release([&] { HeapFree(GetProcessHeap(), 0, converted); });
    return converted;
}

void StartDetachedScript(const std::string& path) {
    // Held in a variable because CreateProcessW needs a command line it may write to.
    std::wstring commandLine = Utf8ToWide("setsid --fork bash \"" + ToUnixPath(path) + "\"");
    STARTUPINFOW startup{.cb = sizeof startup};
    PROCESS_INFORMATION process{};  // stays empty for a Unix program
    if (!CreateProcessW(L"Z:\\usr\\bin\\setsid", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        throw std::runtime_error("Can't start " + path);
    }
}

}  // namespace Tarn::Testing
