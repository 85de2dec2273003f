#include <array>

#include "core/SystemError.h"
#include "core/windows/Win32.h"
#include "plugin/SystemProbes.h"

// These need windows.h before them.
#include <aclapi.h>
#include <shlobj.h>

namespace Tarn::Client::QelPatch {
namespace {

constexpr ACCESS_MASK kModifyRight = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

using SidBuffer = std::array<DWORD, SECURITY_MAX_SID_SIZE / sizeof(DWORD)>;

Maybe<SidBuffer> MakeSid(WELL_KNOWN_SID_TYPE type) {
    SidBuffer sid;
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return FailureFromLastError("");
    return sid;
}

Maybe<bool> LetsUsersModify(ACL& dacl, const std::string& path) {
    TARN_ASSIGN(SidBuffer users, MakeSid(WinBuiltinUsersSid), "Error getting BUILTIN\\Users SID");
    TARN_ASSIGN(SidBuffer authenticatedUsers, MakeSid(WinAuthenticatedUserSid),
                "Error getting NT AUTHORITY\\Authenticated Users SID");

    for (uint16_t index = 0; index < dacl.AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(&dacl, index, &entry)) {
            return MakeLastErrorFailure("Error getting ACE {index} in DACL for {path}", index, path);
        }
        auto* grant = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (grant->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (grant->Mask & kModifyRight) != kModifyRight) continue;
        const PSID grantee = &grant->SidStart;
        if (EqualSid(grantee, users.data()) || EqualSid(grantee, authenticatedUsers.data())) return true;
    }
    return false;
}

}  // namespace

Maybe<bool> HasBrokenPermissions(const std::string& path) {
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(WidePath(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return MakeErrorCodeFailure(error, "Error getting DACL for {path}", path);
    const ScopeExit freeDescriptor([&] { LocalFree(descriptor); });

    if (!dacl) return false;  // everyone may do everything
    TARN_ASSIGN(const bool sound, LetsUsersModify(*dacl, path));
    return !sound;
}

std::optional<std::string> GetProgramFilesDirectory() {
    wchar_t* path = nullptr;
    const ScopeExit freePath([&] { CoTaskMemFree(path); });
    if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path))) return std::nullopt;
    return WideToUtf8(path);
}

}  // namespace Tarn::Client::QelPatch
