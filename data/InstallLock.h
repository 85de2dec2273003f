// Entry header.
// An exclusive lock on an install, held through a lock file for as long as the object lives. The system releases it
// when the process ends, however it ends, so a run that was killed never keeps the install from the next one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/Maybe.h"
#include "core/StaticText.h"

namespace Tarn {

// What a run that finds the install held by another is told.
inline constexpr StaticText kInstallLockedText = "database is locked";

class InstallLock {
public:
    // Takes the lock of the file at the path, creating the file when nothing is there. Fails at once, with FileLocked
    // and kInstallLockedText, while another holder has it; a link at the path is deleted, never followed. The
    // file stays when the lock goes: a lock file deleted while held would let the next run lock a new file of the
    // same name while this one still holds the old.
    static Maybe<InstallLock> Take(const std::string& path);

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
