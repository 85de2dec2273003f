#include "core/Files.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <algorithm>
#include <string_view>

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

bool DeleteOpenName(HANDLE file) {
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return false;
    const DWORD attributes = basic.FileAttributes;
    const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    if (readOnly && !SetFileAttributesOf(file, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return false;
    FILE_DISPOSITION_INFO disposition = {.DeleteFile = TRUE};
    const bool deleted = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    const DWORD error = GetLastError();
    if (readOnly) SetFileAttributesOf(file, attributes);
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
    const UniqueHandle owner(file);  // whose closing deletes the name
    return DeleteOpenName(file);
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
