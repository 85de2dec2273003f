#include "core/Files.h"

#include <share.h>

#include "core/Unicode.h"
#include "core/windows/Win32.h"

namespace Tarn {

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectoryIfMissing(const std::string& path) {
    return CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr) || IsDirectory(path);
}

bool CreateFileIfMissing(const std::string& path) {
    const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return IsFile(path);
    CloseHandle(file);
    return true;
}

std::string CurrentDirectoryPath() { return QueryPath(GetCurrentDirectoryW); }

std::string GetTempDirectory() { return QueryPath(GetTempPathW); }

FileStream OpenFileUtf8(const std::string& path, const std::string& mode) {
    return FileStream(_wfsopen(Utf8ToUtf16Lenient(path).c_str(), Utf8ToUtf16Lenient(mode).c_str(), _SH_DENYNO));
}

}  // namespace Tarn
