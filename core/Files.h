// The few file operations needed below the patching library's file system. Paths are UTF-8 and links are followed.
#pragma once

#include <cstdio>
#include <string>

#include "core/Ownership.h"

namespace Tarn {

bool IsDirectory(const std::string& path);
// Whether it exists and is no directory.
bool IsFile(const std::string& path);
// Creates the last level only. Returns whether the directory is there afterwards.
bool CreateDirectoryIfMissing(const std::string& path);
// Creates an empty file only where nothing has the name, so it never replaces what another has made. Returns whether a
// file is there afterwards.
bool CreateFileIfMissing(const std::string& path);

// The working directory at any length, with the system's separators; empty when it cannot be read.
std::string CurrentDirectoryPath();
// The system's directory for temporary files, with a trailing separator.
std::string GetTempDirectory();

inline void CloseStream(FILE* stream) { std::fclose(stream); }
using FileStream = Owned<FILE, CloseStream>;

// As fopen, sharing the file with other readers and writers. Null on failure.
FileStream OpenFileUtf8(const std::string& path, const std::string& mode);

}  // namespace Tarn
