#pragma once
// For the Windows tests alone: a watch on the attributes of one file at each change of a file's information that this
// program makes, which are the moments when a kill could stop it and leave the read-only mark as it then is.

#include <string>
#include <vector>

#include "core/Ownership.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"

// The entry of this program's import table through which it changes a file's information.
extern decltype(&SetFileInformationByHandle) importedSetFileInformation asm("__imp__SetFileInformationByHandle@16");

namespace Tarn::Testing {

// The attributes of the watched file after each change, in order, from the start of the last watch.
inline std::vector<DWORD> watchedAttributes;

namespace Watch {
inline std::wstring watchedFile;
inline decltype(&SetFileInformationByHandle) realSetFileInformation = nullptr;

inline BOOL WINAPI NoteAttributes(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD size) {
    const BOOL changed = realSetFileInformation(file, kind, information, size);
    const DWORD error = GetLastError();
    watchedAttributes.push_back(GetFileAttributesW(watchedFile.c_str()));
    SetLastError(error);
    return changed;
}
}  // namespace Watch

// Watches the file at `path`, from an empty list, until the scope ends. One watch runs at a time.
inline auto WatchReadOnlyMark(const std::string& path) {
    Watch::watchedFile = Utf8ToWide(path);
    watchedAttributes.clear();
    Watch::realSetFileInformation = importedSetFileInformation;
    DWORD protection = 0;
    VirtualProtect(&importedSetFileInformation, sizeof importedSetFileInformation, PAGE_READWRITE, &protection);
    importedSetFileInformation = Watch::NoteAttributes;
    return ScopeExit([] { importedSetFileInformation = Watch::realSetFileInformation; });
}

}  // namespace Tarn::Testing
