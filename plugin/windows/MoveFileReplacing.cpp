/*
 * Moves a file over its target with MoveFileExW and returns a Windows error as a failure.
 */
#include "plugin/MoveFileReplacing.h"

#include "core/SystemError.h"
#include "core/windows/Win32.h"

namespace Tarn::Client::QelPatch {

Maybe<void> MoveFileReplacing(const std::string& source, const std::string& target) {
    // Between volumes the move becomes a copy and a delete, so it isn't atomic there.
    // Write-through delays the return until the data is on disk.
    constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    const std::wstring wideSource = WidePath(source);
    const std::wstring wideTarget = WidePath(target);
    if (!MoveFileExW(wideSource.c_str(), wideTarget.c_str(), kFlags)) return FailureFromLastError("");
    return kSuccess;
}

}  // namespace Tarn::Client::QelPatch
