// Questions to the operating system that help to explain a failure. They keep no state and block the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Maybe.h"
#include "core/PatchLogger.h"

namespace Tarn::Client::QelPatch {

// Whether ordinary users may not modify the file. On POSIX, the user who runs this process stands for them.
Maybe<bool> HasBrokenPermissions(const std::string& path);
// The same for the file in the failure's field "path", as the failure's field "brokenPermissions" gives it where
// DiagnoseFailure added one, and else as the file is now. False when there is no such field, and when the permissions
// cannot be read, which is logged.
bool CheckFilePermissions(const Failure& failure, const PatchLogger& logger);
// What the file of a failure with AccessDenied says of its cause as it is now, for the failure to carry, before
// anything else changes it: the field "brokenPermissions" (HasBrokenPermissions of the file in its field "path").
// Empty for another failure, and when the permissions cannot be read, which is logged.
FieldMap DiagnoseFailure(const Failure& failure, const PatchLogger& logger);

// Whether the system considers itself connected to the Internet. Sends nothing.
Maybe<bool> CheckInternetConnectivity();

// Whether the user has set a proxy or a proxy auto-configuration script.
Maybe<bool> GetProxyConfiguration();

// Whether the path reaches, by whatever spelling and through whatever links, a folder that holds far more than one
// product: the root of a drive, a volume or a share, or a Program Files folder of the system (the native one and the
// one for 32-bit programs); "/" on POSIX. The folder is known by what it is: a root by its path within its volume,
// Program Files by its identity, the volume serial and file ID (on POSIX the device and inode of "/"). Returns which
// it is, as "it is the root of a volume", and empty for a path that reaches nothing yet, which can only become a new
// folder, and for one that can't be opened.
std::string_view SystemFolderReason(const std::string& path);
inline bool IsSystemFolder(const std::string& path) { return !SystemFolderReason(path).empty(); }

Maybe<uint64_t> GetParentProcessId(uint64_t pid);

// In characters on Windows and in bytes elsewhere.
inline constexpr size_t kMaxCommandLineLength = 4095;
// In UTF-8, cut to kMaxCommandLineLength.
Maybe<std::string> GetProcessCommandLine(uint64_t pid);

}  // namespace Tarn::Client::QelPatch
