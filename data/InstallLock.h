// Entry header.
// An exclusive lock on an install, held through a lock file for as long as the object lives. The system releases it
// when the process ends, however it ends, so a run that was killed never keeps the install from the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/Maybe.h"
#include "core/StaticText.h"

namespace Tarn {

// What a run that finds the install held by another is told.
inline constexpr StaticText kInstallLockedText = "Another run holds the install";

class InstallLock {
public:
    // Takes the lock of the file at the path, creating the file when nothing is there. Fails at once, with FileLocked
    // and kInstallLockedText, while another holder has it. A file that this process may read but not write serves as
    // well. A link at the path is deleted, never followed, and so is a second name of a file that nobody holds. The
    // lock is held only once the path leads to the locked file, so of any takers at once one holds it. Anything but a
    // regular file at the path fails with FileLocked. The file stays when the lock goes: a lock file deleted while held
    // would let the next run lock a new file of the same name while this one still holds the old.
    //
    // `onLinkFound` runs each time a link is found at the path, before it is replaced: tests widen the gap there.
    static Maybe<InstallLock> Take(const std::string& path, const std::function<void()>& onLinkFound = {});

    InstallLock(InstallLock&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
    InstallLock& operator=(InstallLock&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    // Releases the lock.
    ~InstallLock();

private:
    // The same value is no handle on either system.
    static constexpr intptr_t kNoHandle = -1;

    explicit InstallLock(intptr_t handle) : handle_(handle) {}

    intptr_t handle_ = kNoHandle;
};

}  // namespace Tarn
