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

// Others may open the file but not delete it while it is open. The flag opens a link itself, not its target. A lock
// needs no more than a handle that reads, so a file that this process may not write still serves.
HANDLE OpenLockFile(const std::wstring& path) {
    const auto open = [&](DWORD access, DWORD disposition) {
        return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    const HANDLE handle = open(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return handle;
    const HANDLE reader = open(GENERIC_READ, OPEN_EXISTING);
    if (reader == INVALID_HANDLE_VALUE) SetLastError(ERROR_ACCESS_DENIED);
    return reader;
}

// Whether the name leads to the file of `held`: the same volume and the same file ID.
bool IsAtName(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& held) {
    const HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool read = GetFileInformationByHandle(named, &information);
    CloseHandle(named);
    return read && information.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
           information.nFileIndexHigh == held.nFileIndexHigh && information.nFileIndexLow == held.nFileIndexLow;
}

}  // namespace

Maybe<InstallLock> InstallLock::Take(const std::string& path, const std::function<void()>& onLinkFound) {
    // A link at the name goes, never what it leads to, as for every file that the program writes by name. One that
    // comes back each time it is deleted is someone's doing, and stays. The open is the lock's own, not
    // CreateOwnFileUtf8's, since nobody may delete the file while it is held.
    const std::wstring wide = WidePath(path);
    for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
        const HANDLE handle = OpenLockFile(wide);
        if (handle == INVALID_HANDLE_VALUE) {
            return AddFailureContext(WindowsErrorText(path), "Error opening lock file {path}", path);
        }
        InstallLock lock(reinterpret_cast<intptr_t>(handle));

        BY_HANDLE_FILE_INFORMATION held = {};
        if (!GetFileInformationByHandle(handle, &held)) {
            return AddFailureContext(WindowsErrorText(path), "Error opening lock file {path}", path);
        }
        if (!(held.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // The whole range, so that the lock never depends on the file's size.
            OVERLAPPED start = {};
            if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                            &start)) {
                if (GetLastError() == ERROR_LOCK_VIOLATION)
                    return MakeFailure(FailureCode::FileLocked, kInstallLockedText);
                return AddFailureContext(WindowsErrorText(path), "Error locking {path}", path);
            }
            // The lock counts only while the name leads to the locked file, which the next taker opens.
            if (IsAtName(wide, held)) return lock;
            continue;
        }
        lock = InstallLock(kNoHandle);  // closes the link, which can then go
        if (onLinkFound) onLinkFound();
        if (!DeleteLink(path)) return AddFailureContext(WindowsErrorText(path), "Error opening lock file {path}", path);
    }
    return MakeFailure(FailureCode::FileLocked, "Error opening lock file {path}: a link is in the way", path);
}

InstallLock::~InstallLock() {
    // Closing the handle releases its lock.
    if (handle_ != kNoHandle) CloseHandle(ToNative(handle_));
}

}  // namespace Tarn
