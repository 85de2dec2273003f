// The few file operations needed below the patching library's file system. Paths are UTF-8 and links are followed,
// but for the files that the program writes by name.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/Maybe.h"
#include "core/Ownership.h"

namespace Tarn {

bool IsDirectory(const std::string& path);

// A folder as the file system knows it, whatever the path, the spelling, the drive letter, the share or the mount that
// reaches it: the volume serial and file ID on Windows (the 128-bit ID where the file system has one, else the 64-bit
// one), the device and inode elsewhere.
struct FolderIdentity {
    uint64_t volume = 0;
    std::array<uint8_t, 16> file = {};

    bool operator==(const FolderIdentity&) const = default;
};
// The identity of the folder that the path leads to, through its links; a drive named as a device ("\\.\C:") is its
// root. None where no folder is there, and where it can't be opened or the system gives no identity.
std::optional<FolderIdentity> FolderIdentityOf(const std::string& path);
// Whether it exists and is no directory.
bool IsFile(const std::string& path);
// Creates the last level only. Returns whether the directory is there afterwards.
bool CreateDirectoryIfMissing(const std::string& path);
// Creates an empty file only where nothing has the name, so it never replaces what another has made. Returns whether a
// file is there afterwards.
bool CreateFileIfMissing(const std::string& path);
// Gives a file or a link another name in its directory, in place of a file or a link that has that name. A link is
// renamed or replaced itself, never what it leads to. False, with the system's last error, when it cannot.
bool RenameReplacing(const std::string& from, const std::string& to);

// The working directory at any length, with the system's separators; empty when it cannot be read.
std::string CurrentDirectoryPath();
// The path that the system reads in a path given by a user or a caller. On Windows it is what Windows's own full-path
// reading makes of it, which its plain-path calls get: absolute, with "\" separators, "." and ".." resolved and a
// trailing "." or " " dropped where Windows drops it; a path in the "\\?\" form stays as it is. Elsewhere it is the
// path as it stands. An empty path stays empty. Fails with InvalidArgument when Windows reads a device in the path
// ("nul", "com1.dat"), or when it cannot read the path.
Maybe<std::string> SystemFullPath(const std::string& path);
// The one folder or file that a path names, in one spelling for every spelling of it: on Windows SystemFullPath's
// reading out of the "\\?\" form ("\\?\UNC\server" as "\\server"), with "\" separators and the short 8.3 name of each
// folder or file that exists expanded to its long name ("C:\PROGRA~1" is "C:\Program Files"). Elsewhere the path as
// it stands. Fails as SystemFullPath fails.
Maybe<std::string> SystemLongPath(const std::string& path);
// The system's directory for temporary files, with a trailing separator.
std::string GetTempDirectory();

inline void CloseStream(FILE* stream) { std::fclose(stream); }
using FileStream = Owned<FILE, CloseStream>;

// As fopen, sharing the file with other readers and writers. Null on failure. To read, only a regular file opens,
// without waiting on anything else at the name.
FileStream OpenFileUtf8(const std::string& path, const std::string& mode);

// A file that the program writes by its name is never reached through a link at that name, so that what it writes
// lands where the name says, whoever may have put a link there.

// Opens for reading and writing, shared with other readers, writers and deleters; creates a missing file and keeps the
// contents. At a symbolic link or a junction nothing is opened, the link stays, and `atLink` is set. `handle` is the
// system's own (a descriptor on POSIX, a HANDLE on Windows), and -1 on failure, when the system's last error tells
// why.
struct OwnFileOpening {
    intptr_t handle = -1;
    bool atLink = false;
};
OwnFileOpening OpenOwnFile(const std::string& path);

// Deletes the link at the path, never what it leads to. False, with the system's last error, when it cannot.
bool DeleteLink(const std::string& path);
// Deletes whatever has the name: a file of any kind, read-only or not, a FIFO, a socket, a device node, a link (never
// what it leads to) or an empty directory. Nothing there is a success. False, with the system's last error, when it
// cannot, as for a directory that holds anything or an immutable file.
bool DeleteName(const std::string& path);

// Where a deletion on Windows can't pass over a file's read-only mark, an empty file of such a name takes the name that
// goes, in its folder, for as long as the deletion lasts: "~qel-PROCESS-THREAD.deleting". Windows deletes it when it is
// closed, also when the program is killed; one that is still there, as a crash of the system's own file service may
// leave it, is the program's, and goes at the next run.
inline std::string DeletionStandInName(uint64_t process, uint64_t thread) {
    return "~qel-" + std::to_string(process) + "-" + std::to_string(thread) + ".deleting";
}

// Whether the file name is one that DeletionStandInName makes.
inline bool IsDeletionStandInName(std::string_view name) {
    constexpr std::string_view kPrefix = "~qel-", kSuffix = ".deleting";
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    const std::string_view numbers = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const size_t dash = numbers.find('-');
    const auto isNumber = [](std::string_view text) {
        return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && isNumber(numbers.substr(0, dash)) && isNumber(numbers.substr(dash + 1));
}

// A new, empty file by the name, as for the program's logs and settings: whatever had the name is deleted first
// (DeleteName), so that no link, hard link, FIFO or device is written through or waited on. Binary or text as fopen's
// modes "wb" and "w". Null on failure, with the system's last error, also when something keeps coming back at the
// name.
FileStream CreateOwnFileUtf8(const std::string& path, bool binary);

}  // namespace Tarn
