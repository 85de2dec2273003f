#include <vector>

#include "core/Process.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"
#include "data/windows/FileErrors.h"

// Needs windows.h before it.
#include <sddl.h>

namespace Tarn {
namespace {

void FreeLocalText(char* text) { LocalFree(text); }
using LocalText = Owned<char, FreeLocalText>;

// Asks for the size first, then for the data. Empty when either fails.
template <class Query>
std::vector<BYTE> QuerySized(Query query) {
    DWORD size = 0;
    query(nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size != 0 && !query(buffer.data(), size, &size)) buffer.clear();
    return buffer;
}

std::vector<BYTE> QueryToken(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    return QuerySized(
        [&](void* data, DWORD size, DWORD* needed) { return GetTokenInformation(token, kind, data, size, needed); });
}

void AddUserSid(FieldMap& fields, HANDLE token) {
    const std::vector<BYTE> user = QueryToken(token, TokenUser);
    char* text = nullptr;
    if (user.empty() || !ConvertSidToStringSidA(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text)) {
        return;
    }
    fields.Set("userSid", LocalText(text).get());
}

const char* IntegrityLevelName(DWORD level) {
    switch (level) {
        case SECURITY_MANDATORY_LOW_RID:
            return "low";
        case SECURITY_MANDATORY_MEDIUM_RID:
            return "medium";
        case SECURITY_MANDATORY_HIGH_RID:
            return "high";
        case SECURITY_MANDATORY_SYSTEM_RID:
            return "system";
        default:
            return nullptr;
    }
}

void AddIntegrityLevel(FieldMap& fields, HANDLE token) {
    const std::vector<BYTE> label = QueryToken(token, TokenIntegrityLevel);
    if (label.empty()) return;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
    const DWORD level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
    if (const char* name = IntegrityLevelName(level)) fields.Set("userIntegrityLevel", name);
}

void AddProcessUser(FieldMap& fields) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    const UniqueHandle owner(token);
    AddUserSid(fields, token);
    AddIntegrityLevel(fields, token);
    if (const char* elevation = GetProcessElevation()) fields.Set("userElevation", elevation);
}

void AddAdminMembership(FieldMap& fields) {
    SID_IDENTIFIER_AUTHORITY authority = {SECURITY_NT_AUTHORITY};
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators)) {
        return;
    }
    const ScopeExit freeSid([&] { FreeSid(administrators); });
    BOOL isMember = FALSE;
    if (CheckTokenMembership(nullptr, administrators, &isMember)) fields.Set("userAdmin", isMember != FALSE);
}

void AddFileSecurity(FieldMap& fields, const std::wstring& path) {
    constexpr SECURITY_INFORMATION kWanted = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                             DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
    std::vector<BYTE> descriptor = QuerySized([&](void* data, DWORD size, DWORD* needed) {
        return GetFileSecurityW(path.c_str(), kWanted, data, size, needed);
    });
    char* text = nullptr;
    if (!descriptor.empty() && ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                                                    kWanted, &text, nullptr)) {
        fields.Set("sddl", LocalText(text).get());
    }
}

}  // namespace

void DescribeAccessDenied(Failure& failure, std::string_view path) {
    if (path.empty()) return;
    FieldMap& fields = failure.GetFields();
    fields.Set("path", path);
    AddProcessUser(fields);
    AddAdminMembership(fields);
    AddFileSecurity(fields, WidePath(path));
}

}  // namespace Tarn
