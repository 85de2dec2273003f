#include "core/Files.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/LongPath.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"

namespace Tarn {

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// With a trailing separator a drive named as a device opens as its root, and a file doesn't open.
std::optional<FolderIdentity> FolderIdentityOf(const std::string& path) {
    std::wstring wide = WidePath(path);
    if (!wide.ends_with(L'\\')) wide += L'\\';
    const UniqueHandle folder = OwnHandle(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return std::nullopt;
    FolderIdentity identity;
    if (FILE_ID_INFO id = {}; GetFileInformationByHandleEx(folder.get(), FileIdInfo, &id, sizeof id)) {
        identity.volume = id.VolumeSerialNumber;
        std::memcpy(identity.file.data(), &id.FileId, identity.file.size());
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(folder.get(), &information)) return std::nullopt;
    identity.volume = information.dwVolumeSerialNumber;
    const uint64_t index = JoinHalves(information.nFileIndexHigh, information.nFileIndexLow);
    std::memcpy(identity.file.data(), &index, sizeof index);
    return identity;
}

bool CreateDirectoryIfMissing(const std::string& path) {
    return CreateDirectoryW(WidePath(path).c_str(), nullptr) || IsDirectory(path);
}

bool CreateFileIfMissing(const std::string& path) {
    const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return IsFile(path);
    CloseHandle(file);
    return true;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string CurrentDirectoryPath() { return QueryPath(GetCurrentDirectoryW); }

Maybe<std::string> SystemFullPath(const std::string& path) {
    if (path.empty()) return path;
    std::wstring wide = Utf8ToWide(path);
    std::ranges::replace(wide, L'/', L'\\');
    if (wide.starts_with(LR"(\\?\)")) return WideToUtf8(wide);
    const std::string full = QueryPath([&](DWORD capacity, wchar_t* buffer) {
        return wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), capacity, buffer, nullptr);
    });
    if (full.empty()) return MakeFailure(FailureCode::InvalidArgument, "Windows can't read the path {path}", path);
    constexpr std::string_view kDevicePrefix = R"(\\.\)";
    if (full.starts_with(kDevicePrefix) && !WideToUtf8(wide).starts_with(kDevicePrefix)) {
        return MakeFailure(FailureCode::InvalidArgument, "Windows reads {path} as the device {device}", path, full);
    }
    return full;
}

namespace {

// The path out of the "\\?\" form.
std::wstring WithoutLongPrefix(std::wstring path) {
    constexpr std::wstring_view kLongPrefix = LR"(\\?\)";
    constexpr std::wstring_view kLongSharePrefix = LR"(\\?\UNC\)";
    if (path.starts_with(kLongSharePrefix)) return LR"(\\)" + path.substr(kLongSharePrefix.size());
    if (path.starts_with(kLongPrefix)) return path.substr(kLongPrefix.size());
    return path;
}

}  // namespace

Maybe<std::string> SystemLongPath(const std::string& path) {
    TARN_ASSIGN(const std::string full, SystemFullPath(path));
    std::wstring read = Utf8ToWide(full);
    std::ranges::replace(read, L'/', L'\\');
    read = WithoutLongPrefix(std::move(read));
    // Only what exists has long names, so the part of the path that goes on from there stays as it is.
    for (size_t end = read.size(); end > 0 && end != std::wstring::npos; end = read.find_last_of(L'\\', end - 1)) {
        // A path that fits the old limit goes as it is, since Wine expands no name in the long form.
        const std::wstring part = read.substr(0, end);
        const std::wstring asked =
            part.size() < MAX_PATH ? part : Utf8ToWide(LongPathForm(WideToUtf8(part), CurrentDirectoryPath));
        std::wstring expanded(32768, L'\0');
        const DWORD length = GetLongPathNameW(asked.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (length == 0 || length >= expanded.size()) continue;
        expanded.resize(length);
        return WideToUtf8(WithoutLongPrefix(std::move(expanded)) + read.substr(end));
    }
    return WideToUtf8(read);
}

std::string GetTempDirectory() { return QueryPath(GetTempPathW); }

FileStream OpenFileUtf8(const std::string& path, const std::string& mode) {
    return FileStream(_wfsopen(Utf8ToUtf16Lenient(LongPathForm(path, CurrentDirectoryPath)).c_str(),
                               Utf8ToUtf16Lenient(mode).c_str(), _SH_DENYNO));
}

OwnFileOpening OpenOwnFile(const std::string& path) {
    const std::wstring wide = WidePath(path);
    const auto open = [&](DWORD flags) {
        return CreateFileW(wide.c_str(), FILE_GENERIC_READ | FILE_GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    };
    // The flag opens a link itself, not what it leads to.
    HANDLE handle = open(FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        // A directory opens only for backup, and so does a directory link or a junction: the attributes tell.
        constexpr DWORD kDirectoryLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kDirectoryLink) == kDirectoryLink) {
            return {.atLink = true};
        }
        SetLastError(error);
        return {};
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
        return {};
    }
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return {reinterpret_cast<intptr_t>(handle)};
    CloseHandle(handle);
    if (IsReparseTagNameSurrogate(tag.ReparseTag)) return {.atLink = true};
    // Another kind of reparse point, such as a file whose data a cloud service keeps, is a file in its own right and
    // opens through the service.
    return {reinterpret_cast<intptr_t>(open(0))};
}

bool DeleteLink(const std::string& path) {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // A directory link or a junction goes as an empty directory would, and takes nothing that it leads to with it.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
}

bool SetFileAttributesOf(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are, and so would attributes of 0
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

namespace {

// Known to Windows 10 from version 1709 on, and its flag that passes over the read-only mark from version 1809 on. The
// headers declare it only for a later version than the build names.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

bool MarkForDeletion(HANDLE file) {
    FILE_DISPOSITION_INFO disposition = {.DeleteFile = TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

bool MarkForDeletionPastReadOnly(HANDLE file) {
    FILE_DISPOSITION_INFO_EX disposition = {.Flags = FILE_DISPOSITION_FLAG_DELETE |
                                                     FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    return SetFileInformationByHandle(file, kFileDispositionInfoEx, &disposition, sizeof disposition);
}

// Puts a new file in the name's place, and so takes the name from the file that had it, which keeps its attributes.
// The new file goes when its handle closes, also when the process is killed, and so does the name then. Wine allows
// this at a file with the read-only mark, and Windows doesn't.
bool ReplaceByVanishingFile(const std::wstring& name) {
    const size_t folderEnd = name.find_last_of(L'\\');
    if (folderEnd == std::wstring::npos) return false;
    const std::wstring stand =
        name.substr(0, folderEnd + 1) + Utf8ToWide(DeletionStandInName(GetCurrentProcessId(), GetCurrentThreadId()));
    const UniqueHandle file = OwnHandle(CreateFileW(stand.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                                    CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file) return false;
    const size_t size = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
    std::vector<uint64_t> rename(size / sizeof(uint64_t) + 1);  // aligned as the record needs
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(rename.data());
    info->ReplaceIfExists = TRUE;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    return SetFileInformationByHandle(file.get(), FileRenameInfo, info, static_cast<DWORD>(size));
}

}  // namespace

bool DeleteOpenName(UniqueHandle file, const std::wstring& name) {
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic)) return false;
    if (!(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) return MarkForDeletion(file.get());
    if (MarkForDeletionPastReadOnly(file.get())) return true;
    // No name can be replaced while it is open.
    file.reset();
    if (ReplaceByVanishingFile(name)) return true;
    const DWORD notReplaced = GetLastError();
    // The flags open a link itself, never what it leads to.
    file = OwnHandle(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return GetLastError() == ERROR_FILE_NOT_FOUND;  // gone meanwhile
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file.get(), &information)) return false;
    const DWORD attributes = information.dwFileAttributes;
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return MarkForDeletion(file.get());
    // The mark belongs to the file and so to its other names, which a process that is killed while it is off leaves
    // writable for good. Such a name stays, with the reason why the new file could not take it, most often another
    // program that holds the file open; once that one lets go, the new file takes it.
    if (information.nNumberOfLinks > 1) {
        SetLastError(notReplaced);
        return false;
    }
    // The file has no other name, and goes; a process that is killed while the mark is off leaves it writable.
    if (!SetFileAttributesOf(file.get(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return false;
    const bool deleted = MarkForDeletion(file.get());
    const DWORD error = GetLastError();
    SetFileAttributesOf(file.get(), attributes);
    SetLastError(error);
    return deleted;
}

bool DeleteName(const std::string& path) {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    }
    // A directory link or a junction goes as an empty directory would, and takes nothing that it leads to with it.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(wide.c_str());
    // The flags open a link itself, never what it leads to.
    const HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    return DeleteOpenName(UniqueHandle(file), wide);
}

FileStream CreateOwnFileUtf8(const std::string& path, bool binary) {
    const std::wstring wide = WidePath(path);
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!DeleteName(path)) return {};
        // The flag makes a link that is back meanwhile fail the creation, rather than lead it elsewhere.
        const HANDLE handle =
            CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;  // made again meanwhile
        if (handle == INVALID_HANDLE_VALUE) return {};
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), binary ? _O_BINARY : _O_TEXT);
        if (descriptor == -1) {
            CloseHandle(handle);
            return {};
        }
        if (FILE* stream = _fdopen(descriptor, binary ? "wb" : "w")) return FileStream(stream);
        _close(descriptor);
        return {};
    }
    return {};
}

}  // namespace Tarn
