// Conveniences for the code in the windows/ folders, which alone may include this header.
#pragma once

#include <windows.h>

#include <string>

#include <cstdint>

#include "core/Files.h"
#include "core/LongPath.h"
#include "core/Ownership.h"
#include "core/Unicode.h"

namespace Tarn {

inline void CloseWindowsHandle(HANDLE handle) { CloseHandle(handle); }
inline void FreeWindowsLibrary(HMODULE module) { FreeLibrary(module); }

using UniqueHandle = Owned<void, CloseWindowsHandle>;
using UniqueLibrary = Owned<HINSTANCE__, FreeWindowsLibrary>;

// Windows reports failure with null or INVALID_HANDLE_VALUE, depending on the call; the owner is empty for both.
inline UniqueHandle OwnHandle(HANDLE handle) { return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// How every Windows file call takes a UTF-8 path: in the form that has no length limit. A text that is no UTF-8 gives
// an empty path, which names no file.
inline std::wstring WidePath(std::string_view path) { return Utf8ToWide(LongPathForm(path, CurrentDirectoryPath)); }

// Sets the attributes of the open file; 0 stands for none, as FILE_ATTRIBUTE_NORMAL. The handle needs the right to
// write attributes.
bool SetFileAttributesOf(HANDLE file, DWORD attributes);

// Deletes `name`, by which the file is open, at the latest when the handle, which it takes over, closes. The handle
// needs DELETE and the rights to read and write attributes. The read-only mark belongs to the file and so to its other
// names too, and Windows deletes no name of a file that has it unless told to pass over it, which Windows 10 can from
// version 1809 on. Elsewhere a new file that vanishes when it is closed takes the name, where the system allows that
// (Wine does), and the file keeps its mark all along. Where it allows neither, as while another program holds the file
// open, a file of one name loses the mark for the deletion and gets it back after it; one that has other names keeps it
// and its name, since a process that is killed in between would leave those writable. False, with the system's last
// error, when it cannot.
bool DeleteOpenName(UniqueHandle file, const std::wstring& name);

// Windows hands out file sizes and times in two halves.
inline uint64_t JoinHalves(DWORD high, DWORD low) { return uint64_t{high} << 32 | low; }

// Loads a DLL from the system's directory, never from the install's. Empty when it is missing.
inline UniqueLibrary LoadSystemLibrary(const wchar_t* name) {
    return UniqueLibrary(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// FindFunction<decltype(EventWrite)>(module, "EventWrite") is null when the module or the function is missing.
template <class Function>
Function* FindFunction(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

// Calls query(capacity, buffer), which returns the length written, with room for the longest path that Windows has.
// Empty when the call fails.
template <class Query>
std::string QueryPath(Query query) {
    std::wstring path(32768, L'\0');
    const DWORD length = query(static_cast<DWORD>(path.size()), path.data());
    return length < path.size() ? WideToUtf8({path.data(), length}) : "";
}

}  // namespace Tarn
