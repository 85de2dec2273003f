#include "data/InstallLock.h"

#include "core/Files.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"
#include "data/windows/FileErrors.h"

namespace Tarn {
namespace {

HANDLE ToNative(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Of deleting a link at the lock's name and opening it again.
constexpr int kLinkAttempts = 3;

}  // namespace

Maybe<InstallLock> InstallLock::Take(const std::string& path) {
    // A link at the name goes, never what it leads to, as for every file that the program writes by name. One that
    // comes back each time it is deleted is someone's doing, and stays. The open is the lock's own, not
    // OpenOwnFileInPlaceOfLink's, since nobody may delete the file while it is held.
    for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
        // Others may open the file but not delete it while it is open. The flag opens a link itself, not its target.
        const HANDLE handle =
            CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return AddFailureContext(WindowsErrorText(path), "Error opening lock file {path}", path);
        }
        InstallLock lock(reinterpret_cast<intptr_t>(handle));

        BY_HANDLE_FILE_INFORMATION information = {};
        if (!GetFileInformationByHandle(handle, &information)) {
            return AddFailureContext(WindowsErrorText(path), "Error opening lock file {path}", path);
        }
        if (!(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // The whole range, so that the lock never depends on the file's size.
            OVERLAPPED start = {};
            if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                            &start)) {
                if (GetLastError() == ERROR_LOCK_VIOLATION)
                    return MakeFailure(FailureCode::FileLocked, kInstallLockedText);
                return AddFailureContext(WindowsErrorText(path), "Error locking {path}", path);
            }
            return lock;
        }
        lock = InstallLock(kNoHandle);  // closes the link, which can then go
        if (!DeleteLink(path)) return AddFailureContext(WindowsErrorText(path), "Error opening lock file {path}", path);
    }
    return MakeFailure(FailureCode::FileLocked, "Error opening lock file {path}: a link is in the way", path);
}

InstallLock::~InstallLock() {
    // Closing the handle releases its lock.
    if (handle_ != kNoHandle) CloseHandle(ToNative(handle_));
}

}  // namespace Tarn
