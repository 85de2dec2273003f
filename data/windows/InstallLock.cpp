#include "data/InstallLock.h"

#include "core/Unicode.h"
#include "core/windows/Win32.h"
#include "data/windows/FileErrors.h"

namespace Tarn {
namespace {

HANDLE ToNative(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Maybe<InstallLock> InstallLock::Take(const std::string& path) {
    // Others may open the file but not delete it while it is open. The flag opens a link itself, not its target.
    const HANDLE handle =
        CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return AddFailureContext(WindowsErrorText(path), "Error opening lock file {path}", path);
    }
    InstallLock lock(reinterpret_cast<intptr_t>(handle));

    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle, &information)) {
        return AddFailureContext(WindowsErrorText(path), "Error opening lock file {path}", path);
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return MakeFailure(FailureCode::AccessDenied, "Error opening lock file {path}: it is a link", path);
    }

    // The whole range, so that the lock never depends on the file's size.
    OVERLAPPED start = {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &start)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION) return MakeFailure(FailureCode::FileLocked, kInstallLockedText);
        return AddFailureContext(WindowsErrorText(path), "Error locking {path}", path);
    }
    return lock;
}

InstallLock::~InstallLock() {
    // Closing the handle releases its lock.
    if (handle_ != kNoHandle) CloseHandle(ToNative(handle_));
}

}  // namespace Tarn
