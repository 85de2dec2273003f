#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/Files.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"
#include "data/Path.h"
#include "data/windows/FileErrors.h"
#include "tests/data/DiskFixture.h"
#include "tests/support/ReadOnlyMarkWatch.h"

// Needs windows.h before it.
#include <restartmanager.h>

// Entries of this program's import table, through which it reaches Windows.
extern decltype(&DeviceIoControl) importedDeviceIoControl asm("__imp__DeviceIoControl@32");
extern decltype(&GetFileAttributesExW) importedGetFileAttributes asm("__imp__GetFileAttributesExW@12");
extern decltype(&FindNextFileW) importedFindNextFile asm("__imp__FindNextFileW@8");
extern decltype(&GetProcAddress) importedGetProcAddress asm("__imp__GetProcAddress@8");
extern decltype(&GetFileInformationByHandleEx) importedGetFileInformation asm("__imp__GetFileInformationByHandleEx@16");
extern decltype(&GetFileAttributesW) importedGetFileAttributesW asm("__imp__GetFileAttributesW@4");

namespace Tarn::Testing {
namespace {

using enum FailureCode;

// Sends the program's calls of one Windows function elsewhere until the scope ends.
template <class Pointer>
auto Redirect(Pointer& import, std::type_identity_t<Pointer> replacement) {
    DWORD protection = 0;
    VirtualProtect(&import, sizeof import, PAGE_READWRITE, &protection);
    return ScopeExit([&import, original = std::exchange(import, replacement)] { import = original; });
}

// The last name of the short 8.3 form that Windows gives the path.
std::string ShortNameOf(const std::string& path) {
    const std::wstring wide = Utf8ToWide(path);
    return GetFileName(
        QueryPath([&](DWORD capacity, wchar_t* buffer) { return GetShortPathNameW(wide.c_str(), buffer, capacity); }));
}

Failure FailureFor(DWORD error, const std::string& path = "") {
    SetLastError(error);
    return WindowsErrorText(path);
}

TEST(WindowsErrors, MapToFailureCodes) {
    const std::pair<DWORD, FailureCode> cases[] = {
        {2, FileNotFound},   {3, FileNotFound},  {5, AccessDenied},   {32, FileLocked},    {33, FileLocked},
        {39, NoDiskSpace},   {112, NoDiskSpace}, {995, Cancelled},    {1117, CorruptData}, {1224, FileLocked},
        {1392, CorruptData}, {87, Unspecified},  {1393, CorruptData},
    };
    for (const auto& [error, code] : cases) {
        const Failure failure = FailureFor(error);
        EXPECT_EQ(failure.GetCode(), code) << error;
        EXPECT_THAT(std::string(failure.Message()),
                    testing::MatchesRegex(CheckedFormat("Error code %1: .*\\S", error)));
        EXPECT_EQ(failure.GetFields().size(), code == Unspecified ? 2u : 3u) << "a diagnosis without a path: " << error;
    }
    EXPECT_EQ(FailureFor(0x20001234).Message(), "Error code 536875572: ");
}

TEST_F(DiskFileSystem, ADenialDescribesTheUserAndTheFile) {
    const FieldMap fields = FailureFor(ERROR_ACCESS_DENIED, dir.Path()).GetFields();
    const auto text = [&](const char* name) { return fields.Find(name) ? fields.Find(name)->ToString() : ""; };
    EXPECT_THAT(text("userSid"), testing::StartsWith("S-1-5-"));
    EXPECT_THAT(text("userIntegrityLevel"), testing::AnyOf("medium", "high", "system"));
    EXPECT_THAT(text("userElevation"), testing::AnyOf("default", "full", "limited"));
    EXPECT_THAT(text("sddl"), testing::StartsWith("O:"));
    EXPECT_TRUE(fields.Get<bool>("userAdmin"));

    EXPECT_FALSE(FailureFor(ERROR_ACCESS_DENIED, dir / "missing").GetFields().Find("sddl"));
}

// Reports a process that is gone, then this one as started 100 seconds ago.
DWORD WINAPI ListTwoHolders(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO processes[], DWORD*) {
    *needed = 2;
    if (*count < 2) return ERROR_MORE_DATA;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t start = JoinHalves(now.dwHighDateTime, now.dwLowDateTime) - 1'000'000'000;
    processes[0].Process = {0x7FFFFFF0, now};
    processes[1].Process = {GetCurrentProcessId(), {static_cast<DWORD>(start), static_cast<DWORD>(start >> 32)}};
    return ERROR_SUCCESS;
}

const decltype(&GetProcAddress) kRealGetProcAddress = importedGetProcAddress;

FARPROC WINAPI FindFunctionWithTwoHolders(HMODULE module, const char* name) {
    if (std::strcmp(name, "RmGetList") != 0) return kRealGetProcAddress(module, name);
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(ListTwoHolders));
}

TEST_F(DiskFileSystem, ALockNamesTheFirstHolderThatCanBeAsked) {
    const std::string path = dir / "held";
    const UniqueHandle holder =
        OwnHandle(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_FAILS(fs.DeletePath(path), FileLocked, "Error code 32: ");

    const auto redirected = Redirect(importedGetProcAddress, FindFunctionWithTwoHolders);
    const Maybe<FileHandle> locked = fs.OpenForRead(path);
    ASSERT_TRUE(FailedWith(
        locked, FileLocked,
        CheckedFormat("File is locked by process fs_tests.exe with PID %1 which started ", GetCurrentProcessId())));
    const FieldMap& fields = locked.GetFailure().GetFields();
    EXPECT_THAT(fields.Get<uint64_t>("pid"), testing::Pointee(GetCurrentProcessId()));
    EXPECT_THAT(fields.Get<double>("started"), testing::Pointee(testing::DoubleNear(130, 31)));
}

BOOL WINAPI DescribeDirectoryReparsePoint(const wchar_t*, GET_FILEEX_INFO_LEVELS, void* data) {
    *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data) = {
        .dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, .ftLastWriteTime = {1, 2}};
    return TRUE;
}

// The print name "shown" comes first, then the substitute name.
template <DWORD Tag>
BOOL WINAPI ReadReparsePoint(HANDLE, DWORD, void*, DWORD, void* output, DWORD, DWORD* size, OVERLAPPED*) {
    const struct {
        DWORD tag = Tag;
        WORD header[8] = {30, 0, 10, 8, 0, 10, 1, 0};
        wchar_t names[10] = L"shown..\\é";
    } data;
    *size = sizeof data;
    std::memcpy(output, &data, sizeof data);
    return TRUE;
}

TEST_F(DiskFileSystem, TellsSymbolicLinksFromJunctions) {
    const auto asReparsePoint = Redirect(importedGetFileAttributes, DescribeDirectoryReparsePoint);
    EXPECT_FAILS(fs.GetAttributes(dir / "missing"), FileNotFound, "Error opening symlink: ");

    const auto asLink = Redirect(importedDeviceIoControl, ReadReparsePoint<IO_REPARSE_TAG_SYMLINK>);
    EXPECT_EQ(fs.GetAttributes(dir.Path()).ValueOr(), FileAttributes{.symlinkTarget = "..\\é"});

    const auto asJunction = Redirect(importedDeviceIoControl, ReadReparsePoint<IO_REPARSE_TAG_MOUNT_POINT>);
    EXPECT_EQ(fs.GetAttributes(dir.Path()).ValueOr(),
              (FileAttributes{.lastWriteTime = 0x200000001, .isDirectory = true, .isJunction = true}));
}

BOOL WINAPI FailWithDeviceError(HANDLE, WIN32_FIND_DATAW*) {
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

TEST_F(DiskFileSystem, AListingCutShortByAnErrorFails) {
    WriteTestFile(dir / "file", "");
    const auto redirected = Redirect(importedFindNextFile, FailWithDeviceError);
    EXPECT_FAILS(fs.ListDirectoryPaths(dir.Path(), true, true, nullptr), CorruptData,
                 "Error listing files in directory ");
}

const decltype(&GetFileInformationByHandleEx) kRealGetFileInformation = importedGetFileInformation;
int linksToReport = 0;

// Wine makes no symbolic links, so a file stands in for one: it is described as a link for as long as
// linksToReport says.
BOOL WINAPI DescribeAsLink(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* data, DWORD size) {
    if (kind != FileAttributeTagInfo || linksToReport == 0) return kRealGetFileInformation(file, kind, data, size);
    --linksToReport;
    *static_cast<FILE_ATTRIBUTE_TAG_INFO*>(data) = {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK};
    return TRUE;
}

TEST_F(DiskFileSystem, WritingByNameDeletesALinkThereAndRefusesOneThatComesBack) {
    WriteTestFile(dir / "link", "theirs");
    const auto redirected = Redirect(importedGetFileInformation, DescribeAsLink);
    linksToReport = 1;
    {
        ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, dir / "link"));
        EXPECT_OK(file.WriteAt(0, "mine"));
    }
    EXPECT_EQ(ReadTestFile(dir / "link"), "mine");  // a new file, where the file itself would have kept "rs"

    linksToReport = 1000;
    EXPECT_FAILS(fs.OpenForWrite(dir / "link"), FileLocked, "A symbolic link is in the way");
    linksToReport = 0;
}

const decltype(&GetFileAttributesW) kRealGetFileAttributesW = importedGetFileAttributesW;

// What a path that Windows cannot take gives without the long form.
DWORD WINAPI FailAsPathNotFound(const wchar_t* path) {
    if (!std::wstring_view(path).ends_with(L"\\too long")) return kRealGetFileAttributesW(path);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
}

TEST_F(DiskFileSystem, PathNotFoundIsADeletionOnlyWhereNoDirectoryHoldsThePath) {
    WriteTestFile(dir / "too long", "kept");
    WriteTestFile(dir / "file", "");
    {
        const auto redirected = Redirect(importedGetFileAttributesW, FailAsPathNotFound);
        EXPECT_FAILS(fs.DeletePath(dir / "too long"), FileNotFound, "Error code 3: ");
        for (const char* missing : {"missing/too long", "missing/deeper/too long", "file/too long"}) {
            EXPECT_OK(fs.DeletePath(dir / missing)) << missing;
        }
    }
    EXPECT_EQ(ReadTestFile(dir / "too long"), "kept");
}

// Windows finds a file by its short 8.3 name too, so a new name may be that of a file already there.
TEST_F(DiskFileSystem, ANameThatIsAnotherFilesShortNameNeverReachesThatFile) {
    WriteTestFile(dir / "LongFileName.txt", "kept");
    const std::string shortName = ShortNameOf(dir / "LongFileName.txt");
    ASSERT_NE(shortName, "LongFileName.txt");
    ASSERT_EQ(ReadTestFile(dir / shortName), "kept");

    const Maybe<FileHandle> opened = fs.OpenForWrite(dir / shortName);
    if (opened) fs.Close(*opened);
    EXPECT_FAILS(opened, Unspecified, "is the short name of another file");
    EXPECT_OK(fs.DeletePath(dir / shortName));
    EXPECT_EQ(ReadTestFile(dir / "LongFileName.txt"), "kept");
    // A name that differs only in case is the file's own.
    EXPECT_OK(fs.DeletePath(dir / "LONGFILENAME.TXT"));
    EXPECT_FALSE(fs.PathExists(dir / "LongFileName.txt").ValueOr(true));
}

// So is a folder, by which Windows reaches what lies in it: a path that goes through its short name is not its own.
TEST_F(DiskFileSystem, AFolderIsFoundOutByItsShortName) {
    WriteTestFile(dir / "LongDirectoryName/a.bin", "kept");
    const std::string shortName = ShortNameOf(dir / "LongDirectoryName");
    ASSERT_NE(shortName, "LongDirectoryName");
    ASSERT_EQ(ReadTestFile(dir / (shortName + "/a.bin")), "kept");

    EXPECT_FAILS(fs.CheckOwnName(dir / shortName), Unspecified, "is the short name of another file, which stays");
    for (const char* own : {"LongDirectoryName", "LONGDIRECTORYNAME", "missing", "LongDirectoryName/a.bin"}) {
        EXPECT_OK(fs.CheckOwnName(dir / own)) << own;
    }
}

// Each way in which the program deletes or replaces a name that is a hard link of a read-only file elsewhere. The mark
// belongs to the file and so to every name, and Windows deletes no name of a file that has it unless told to pass
// over it. The mark was taken off for the deletion and put back after it, and a kill in between left the file at its
// other name writable for good; so it was while a handle held the file, which keeps a new file from taking the name.
// At no moment is it off now, and a name that no new file can take stays.
TEST_F(DiskFileSystem, ADeletedNameNeverTakesTheReadOnlyMarkOffTheFileThatItsOtherNamesKeep) {
    const std::string outside = dir / "outside";
    const std::pair<const char*, std::function<bool(const std::string& name)>> ways[] = {
        {"deleted", [&](const std::string& name) { return fs.DeletePath(name).Ok(); }},
        {"deleted as a shared name", [&](const std::string& name) { return fs.DeleteSharedName(name).Ok(); }},
        {"replaced by a rename",
         [&](const std::string& name) {
             WriteTestFile(dir / "draft", "new");
             return fs.RenameFile(dir / "draft", name).Ok();
         }},
        {"made new", [&](const std::string& name) { return static_cast<bool>(CreateOwnFileUtf8(name, true)); }},
    };
    for (const bool held : {false, true}) {
        for (const auto& [way, change] : ways) {
            SCOPED_TRACE(std::string(way) + (held ? ", held open" : ""));
            const std::string name = dir / "Game.db";
            WriteTestFile(outside, "theirs");
            ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(outside).c_str(), FILE_ATTRIBUTE_READONLY));
            ASSERT_TRUE(CreateHardLinkW(Utf8ToWide(name).c_str(), Utf8ToWide(outside).c_str(), nullptr));
            const std::wstring outsideName = Utf8ToWide(outside);
            {
                // As another program holds its data, sharing it with every reader, writer and deleter.
                const UniqueHandle holder = OwnHandle(
                    held ? CreateFileW(outsideName.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr)
                         : INVALID_HANDLE_VALUE);
                const auto watch = WatchReadOnlyMark(outside);
                EXPECT_EQ(change(name), !held);
            }
            EXPECT_THAT(watchedAttributes, testing::Not(testing::IsEmpty()));
            for (const DWORD attributes : watchedAttributes) {
                EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << attributes;
            }
            EXPECT_EQ(ReadTestFile(outside), "theirs");
            EXPECT_TRUE(GetFileAttributesW(outsideName.c_str()) & FILE_ATTRIBUTE_READONLY);
            BY_HANDLE_FILE_INFORMATION information = {};
            const UniqueHandle file = OwnHandle(
                CreateFileW(outsideName.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(file && GetFileInformationByHandle(file.get(), &information));
            EXPECT_EQ(information.nNumberOfLinks, held ? 2u : 1u);
            // Nothing stays beside the name.
            std::vector<std::string> names = fs.ListDirectoryPaths(dir.Path(), true, false, nullptr).ValueOr();
            std::erase(names, "draft");
            if (!held) std::erase(names, "Game.db");
            std::ranges::sort(names);
            const std::vector<std::string> left = {"Game.db", "outside"};
            EXPECT_EQ(names, held ? left : std::vector<std::string>{"outside"});

            SetFileAttributesW(outsideName.c_str(), FILE_ATTRIBUTE_NORMAL);
            std::ignore = fs.DeletePath(outside);
            std::ignore = fs.DeletePath(name);
            std::ignore = fs.DeletePath(dir / "draft");
        }
    }
}

}  // namespace
}  // namespace Tarn::Testing
