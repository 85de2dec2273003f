#include "data/NativeFiles.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "core/CheckedFormat.h"
#include "core/Files.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"
#include "data/Path.h"
#include "data/WindowsNames.h"
#include "data/windows/FileErrors.h"

// Needs windows.h before it.
#include <winioctl.h>

namespace Tarn::NativeFiles {
namespace {

constexpr DWORD kReadWriteAccess = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path as failures name it and as Windows takes it.
struct WindowsPath {
    explicit WindowsPath(std::string path) : text(std::move(path)), wide(WidePath(text)) {}

    std::string text;
    std::wstring wide;
};

// Windows keeps handles within 32 bits in every process.
HANDLE ToNative(FileHandle file) { return LongToHandle(static_cast<LONG>(file)); }

void CloseSearch(HANDLE search) { FindClose(search); }

Maybe<FileHandle> Open(const WindowsPath& path, DWORD access, DWORD disposition, DWORD flags) {
    const HANDLE handle = CreateFileW(path.wide.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return WindowsErrorText(path.text);
    return static_cast<FileHandle>(HandleToULong(handle));
}

// If this doesn't work, the operation that needs it tells why.
void ClearReadOnly(const WindowsPath& path, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(path.wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
}

OVERLAPPED AtOffset(uint64_t offset) {
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// The answer to FSCTL_GET_REPARSE_POINT. Past the tag, this is the layout for a symbolic link.
struct ReparseData {
    uint32_t tag;
    uint16_t dataLength;
    uint16_t reserved;
    uint16_t substituteNameOffset;  // offsets and lengths are in bytes
    uint16_t substituteNameLength;
    uint16_t printNameOffset;
    uint16_t printNameLength;
    uint32_t flags;
    wchar_t names[8182];
};
static_assert(offsetof(ReparseData, names) == 20 && sizeof(ReparseData) == MAXIMUM_REPARSE_DATA_BUFFER_SIZE);

struct ReparsePoint {
    uint32_t tag = 0;
    std::string symlinkTarget;  // empty for every other kind
};

Maybe<ReparsePoint> ReadReparsePoint(const WindowsPath& path) {
    TARN_ASSIGN(const FileHandle file,
                Open(path, FILE_READ_EA, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS),
                "Error opening symlink");
    const UniqueHandle owner(ToNative(file));

    ReparseData data = {};
    DWORD size = 0;
    if (!DeviceIoControl(owner.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, &data, sizeof data, &size, nullptr)) {
        return AddFailureContext(WindowsErrorText(), "Error getting symlink target");
    }

    const std::wstring_view names(data.names, std::size(data.names));
    const size_t start = data.substituteNameOffset / sizeof(wchar_t);
    if (data.tag != IO_REPARSE_TAG_SYMLINK || start > names.size()) return ReparsePoint{data.tag};
    return ReparsePoint{data.tag, WideToUtf8(names.substr(start, data.substituteNameLength / sizeof(wchar_t)))};
}

// Data is a WIN32_FILE_ATTRIBUTE_DATA or a WIN32_FIND_DATAW.
template <class Data>
Maybe<FileAttributes> MakeFileAttributes(const std::string& path, const Data& data) {
    ReparsePoint reparsePoint;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        TARN_ASSIGN(reparsePoint, ReadReparsePoint(WindowsPath(path)));
    }
    if (reparsePoint.tag == IO_REPARSE_TAG_SYMLINK) return FileAttributes{.symlinkTarget = reparsePoint.symlinkTarget};
    return FileAttributes{
        .size = JoinHalves(data.nFileSizeHigh, data.nFileSizeLow),
        .lastWriteTime = JoinHalves(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
        .isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
        .isJunction = reparsePoint.tag == IO_REPARSE_TAG_MOUNT_POINT};
}

// Whether the path's last name is the short 8.3 name of a file whose own name is another: Windows finds a file by
// that name too, and a new name may be just that of a file already there. The search takes the name for a pattern,
// and so only a file whose short name it is counts.
bool IsAnotherFilesShortName(const WindowsPath& path) {
    WIN32_FIND_DATAW data;
    const HANDLE search =
        FindFirstFileExW(path.wide.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    const std::string name = FoldNameCase(GetFileName(path.text));
    return name != FoldNameCase(WideToUtf8(data.cFileName)) &&
           name == FoldNameCase(WideToUtf8(data.cAlternateFileName));
}

Failure MakeShortNameFailure(const std::string& path) {
    return MakeFailure("{path} is the short name of another file, which stays", path);
}

}  // namespace

Maybe<FileHandle> OpenForRead(const std::string& path) {
    return Open(WindowsPath(path), FILE_GENERIC_READ, OPEN_EXISTING, 0);
}

Maybe<std::optional<FileHandle>> OpenForWrite(const std::string& path) {
    const WindowsPath file(path);
    if (IsAnotherFilesShortName(file)) return MakeShortNameFailure(path);
    const DWORD attributes = GetFileAttributesW(file.wide.c_str());
    // A link's own attributes say nothing of the file that takes its place.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ClearReadOnly(file, attributes);
    }
    const OwnFileOpening opened = OpenOwnFile(path);
    if (opened.atLink) return std::optional<FileHandle>();
    if (opened.handle == -1) return WindowsErrorText(path);
    return std::optional(static_cast<FileHandle>(HandleToULong(reinterpret_cast<HANDLE>(opened.handle))));
}

// Names the file as Windows's own temporary names go, "tmpXXXX.tmp", but at any length of the directory's path, which
// GetTempFileNameW limits. A new file is created under each name tried, so that no name is ever shared and no link is
// ever followed.
Maybe<TemporaryFile> CreateTempFile(const std::string& directory) {
    constexpr uint32_t kNames = 0x10000;
    const uint32_t start = GetTickCount() ^ GetCurrentThreadId() << 8;
    for (uint32_t tried = 0; tried < kNames; ++tried) {
        const uint32_t number = (start + tried) % kNames;
        const WindowsPath path(JoinPath(directory, CheckedFormat("tmp%04X.tmp", number)));
        const HANDLE handle = CreateFileW(path.wide.c_str(), kReadWriteAccess, kShareAll, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return TemporaryFile{static_cast<FileHandle>(HandleToULong(handle)), path.text};
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return WindowsErrorText(directory);
    }
    SetLastError(ERROR_FILE_EXISTS);
    return WindowsErrorText(directory);
}

Maybe<uint32_t> ReadSome(FileHandle file, uint64_t offset, char* data, uint32_t size) {
    OVERLAPPED position = AtOffset(offset);
    DWORD count = 0;
    // A read with an offset reports the end of the file as an error.
    if (!ReadFile(ToNative(file), data, size, &count, &position) && GetLastError() != ERROR_HANDLE_EOF) {
        return WindowsErrorText();
    }
    return count;
}

Maybe<uint32_t> WriteSome(FileHandle file, uint64_t offset, const char* data, uint32_t size) {
    OVERLAPPED position = AtOffset(offset);
    DWORD count = 0;
    if (!WriteFile(ToNative(file), data, size, &count, &position)) return WindowsErrorText();
    return count;
}

// Windows gathers only whole pages of unbuffered files, and so each write takes the pieces that lie together in memory.
Maybe<uint64_t> WriteSomePieces(FileHandle file, uint64_t offset, std::span<const std::string_view> pieces) {
    const char* start = pieces.front().data();
    uint64_t size = pieces.front().size();
    for (const std::string_view piece : pieces.subspan(1)) {
        if (piece.data() != start + size || size >= kMaxTransferSize) break;
        size += piece.size();
    }
    TARN_ASSIGN(const uint32_t count,
                WriteSome(file, offset, start, static_cast<uint32_t>(std::min<uint64_t>(size, kMaxTransferSize))));
    return count;
}

Maybe<uint64_t> GetSize(FileHandle file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(ToNative(file), &size)) return WindowsErrorText();
    return static_cast<uint64_t>(size.QuadPart);
}

Maybe<void> SetSize(FileHandle file, uint64_t size) {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(ToNative(file), end, nullptr, FILE_BEGIN)) {
        return AddFailureContext(WindowsErrorText(), "Error setting file pointer");
    }
    if (!SetEndOfFile(ToNative(file))) return AddFailureContext(WindowsErrorText(), "Error setting end of file");
    return kSuccess;
}

Maybe<void> SetPermissions(FileHandle, bool) { return kSuccess; }

void Close(FileHandle file) { CloseHandle(ToNative(file)); }

namespace {

// Whether nothing can stand at a path whose attributes Windows could not read: "file not found", or "path not found"
// when no directory holds the path. Windows also says "path not found" of a path that it cannot take, while the file
// may well be there, and so only the parents tell.
bool IsAbsent(const std::string& path, DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND) return true;
    if (error != ERROR_PATH_NOT_FOUND) return false;
    const std::string parent = GetParentPath(path);
    if (parent.empty() || parent == path) return false;
    const DWORD attributes = GetFileAttributesW(WidePath(parent).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    return IsAbsent(parent, GetLastError());
}

// The flags open a link or a directory itself, which have no other names.
HANDLE OpenName(const WindowsPath& path, DWORD access) {
    return CreateFileW(path.wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsSharedFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
    return GetFileInformationByHandle(file, &information) && information.nNumberOfLinks > 1 &&
           !(information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Whether the name is one of several of a read-only file, which no deletion of the name may take the mark off.
bool IsReadOnlyWithOtherNames(const WindowsPath& path) {
    const UniqueHandle file = OwnHandle(OpenName(path, FILE_READ_ATTRIBUTES));
    BY_HANDLE_FILE_INFORMATION information = {};
    return file && IsSharedFile(file.get(), information) && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace

Maybe<void> DeleteSharedName(const std::string& path) {
    const WindowsPath target(path);
    // Only a handle that reads attributes opens whatever the file's sharing, which is all that most names need.
    BY_HANDLE_FILE_INFORMATION information = {};
    const HANDLE file = OpenName(target, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) return kSuccess;
    const bool shared = IsSharedFile(file, information);
    CloseHandle(file);
    if (!shared) return kSuccess;

    UniqueHandle name = OwnHandle(OpenName(target, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE));
    if (!name) return WindowsErrorText(path);
    // Looked at again through the handle that deletes: the name may lead to another file by now.
    if (!IsSharedFile(name.get(), information)) return kSuccess;
    if (DeleteOpenName(std::move(name), target.wide)) return kSuccess;
    return WindowsErrorText(path);
}

Maybe<void> DeletePath(const std::string& path) {
    const WindowsPath target(path);
    // No file has the name, and the one that Windows finds by it is another's.
    if (IsAnotherFilesShortName(target)) return kSuccess;
    const DWORD attributes = GetFileAttributesW(target.wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (IsAbsent(path, error)) return kSuccess;
        SetLastError(error);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (RemoveDirectoryW(target.wide.c_str())) return kSuccess;
    } else if (DeleteName(path)) {  // which keeps the read-only mark of a file that another name keeps
        return kSuccess;
    } else {
        Failure failure = WindowsErrorText(path);
        if (!IsReadOnlyWithOtherNames(target)) return failure;
        // The mark stays on the file, and so the name stays: most often another program holds the file open, which
        // keeps a new file from taking the name, and the next run deletes it once the program has let go.
        failure.WithCode(FailureCode::FileLocked);
        return AddFailureContext(std::move(failure),
                                 "{path} stays: it is read-only and has other names, no new file can take its name "
                                 "while another program holds it open, and taking the mark off would take it off "
                                 "those names too",
                                 path);
    }
    return WindowsErrorText(path);
}

Maybe<void> RenameFile(const std::string& source, const std::string& target) {
    const WindowsPath from(source);
    const WindowsPath to(target);
    // Windows replaces no file that has the read-only mark, which belongs to the file and so to all of its names. A
    // file of one name loses the mark; one that has others loses its name at the target first, which leaves the mark
    // on what the other names keep (DeleteOpenName).
    BY_HANDLE_FILE_INFORMATION information = {};
    if (UniqueHandle replaced = OwnHandle(OpenName(to, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE));
        replaced && GetFileInformationByHandle(replaced.get(), &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) &&
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (information.nNumberOfLinks > 1) {
            DeleteOpenName(std::move(replaced), to.wide);
        } else {
            SetFileAttributesOf(replaced.get(), information.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
        }
    }
    if (MoveFileExW(from.wide.c_str(), to.wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return kSuccess;
    }
    return WindowsErrorText(source);
}

Maybe<FileAttributes> GetAttributes(const std::string& path) {
    const std::wstring widePath = WidePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(widePath.c_str(), GetFileExInfoStandard, &data)) return WindowsErrorText(path);
    return MakeFileAttributes(path, data);
}

Maybe<void> MakeDirectory(const std::string& path) {
    const std::wstring widePath = WidePath(path);
    if (CreateDirectoryW(widePath.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return kSuccess;
    return WindowsErrorText(path);
}

Maybe<void> CreateSymlink(const std::string& linkPath, const std::string& target) {
    const auto createLink =
        FindFunction<decltype(CreateSymbolicLinkW)>(GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW");
    if (!createLink) return Failure("This platform doesn't support symlinks");

    const std::wstring wideLink = WidePath(linkPath);
    const std::wstring wideTarget = Utf8ToWide(target);
    if (createLink(wideLink.c_str(), wideTarget.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return kSuccess;
    return WindowsErrorText(linkPath);
}

Maybe<void> CheckOwnName(const std::string& path) {
    if (IsAnotherFilesShortName(WindowsPath(path))) return MakeShortNameFailure(path);
    return kSuccess;
}

// Windows counts a name in UTF-16 units, which CheckWindowsName bounds already.
Maybe<void> CheckNativeName(std::string_view) { return kSuccess; }

Maybe<void> ListNames(const std::string& directory, const NameCallback& callback) {
    const std::wstring pattern = WidePath(JoinPath(directory, "*.*"));
    WIN32_FIND_DATAW data;
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return MakeListingFailure(WindowsErrorText(directory), directory);
    const Owned<void, CloseSearch> owner(search);

    do {
        // A name that is not valid UTF-16 comes out empty, and as a path would stand for the directory itself.
        const std::string name = WideToUtf8(data.cFileName);
        if (name.empty() || name == "." || name == "..") continue;

        TARN_ASSIGN(FileAttributes attributes, MakeFileAttributes(JoinPath(directory, name), data));
        TARN_TRY(callback(name, std::move(attributes)));
    } while (FindNextFileW(search, &data));

    if (GetLastError() != ERROR_NO_MORE_FILES) return MakeListingFailure(WindowsErrorText(directory), directory);
    return kSuccess;
}

}  // namespace Tarn::NativeFiles
