#include <algorithm>
#include <array>
#include <vector>

#include "core/Files.h"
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

namespace {

// The folder itself, or what the links at its path lead to. With a trailing separator a drive named as a device
// ("\\.\C:") opens as its root, not as the device.
UniqueHandle OpenFolder(const std::string& path) {
    std::wstring wide = WidePath(path);
    if (!wide.ends_with(L'\\')) wide += L'\\';
    return OwnHandle(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Whether the folder is the root of its volume or share: its path within the volume is "\". A system that can't tell
// has it compared with the root of each drive.
bool IsVolumeRoot(HANDLE folder, const FolderIdentity& identity) {
    std::array<wchar_t, 4> within = {};
    const DWORD length = GetFinalPathNameByHandleW(folder, within.data(), within.size(), VOLUME_NAME_NONE);
    if (length != 0) return length == 1 && within[0] == L'\\';
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if ((drives >> (letter - 'A') & 1) && FolderIdentityOf(std::string{letter, ':', '\\'}) == identity) return true;
    }
    return false;
}

std::optional<std::string> KnownFolder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    const ScopeExit freePath([&] { CoTaskMemFree(path); });
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path))) return std::nullopt;
    return WideToUtf8(path);
}

std::optional<std::string> EnvironmentFolder(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    if (value.empty()) return std::nullopt;
    return WideToUtf8(value);
}

// A 32-bit program on 64-bit Windows is told of the folder for 32-bit programs as Program Files, and finds the native
// one only under the name that says so.
std::vector<std::string> ProgramFilesFolders() {
    std::vector<std::string> folders;
    for (std::optional<std::string> folder :
         {KnownFolder(FOLDERID_ProgramFiles), KnownFolder(FOLDERID_ProgramFilesX86),
          KnownFolder(FOLDERID_ProgramFilesX64), EnvironmentFolder(L"ProgramFiles"),
          EnvironmentFolder(L"ProgramFiles(x86)"), EnvironmentFolder(L"ProgramW6432")}) {
        if (folder) folders.push_back(std::move(*folder));
    }
    return folders;
}

}  // namespace

std::string_view SystemFolderReason(const std::string& path) {
    const UniqueHandle folder = OpenFolder(path);
    if (!folder) return {};
    const std::optional<FolderIdentity> identity = FolderIdentityOf(path);
    if (!identity) return {};
    if (IsVolumeRoot(folder.get(), *identity)) return "it is the root of a volume or a share";
    const bool programFiles = std::ranges::any_of(
        ProgramFilesFolders(), [&](const std::string& each) { return FolderIdentityOf(each) == identity; });
    return programFiles ? "it is a Program Files folder of the system" : "";
}

}  // namespace Tarn::Client::QelPatch
