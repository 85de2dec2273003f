// Entry header.
#pragma once

#include "data/PatchFileSystem.h"

namespace Tarn {

// The operating system's files. It has no state, and a subclass may replace any operation.
//
// A system error reads "Error code {errorCode}: {message}". An AccessDenied failure names the file in the field "path".
// On Windows it also describes the user and the file's security, and a FileLocked one names the process that holds
// the file ("process", "pid", "started").
class PatchDiskFileSystem : public PatchFileSystem {
public:
    Maybe<FileHandle> OpenForRead(const std::string& path) override;
    Maybe<FileHandle> OpenForWrite(const std::string& path) override;
    Maybe<TemporaryFile> CreateTempFile(const std::string& directory) override;

    Maybe<void> ReadAt(FileHandle file, uint64_t offset, void* data, uint64_t size) override;
    Maybe<void> WriteAt(FileHandle file, uint64_t offset, const void* data, uint64_t size) override;
    Maybe<void> WritePiecesAt(FileHandle file, uint64_t offset, std::span<const std::string_view> pieces) override;
    Maybe<uint64_t> GetSize(FileHandle file) override;
    Maybe<void> SetSize(FileHandle file, uint64_t size) override;
    Maybe<void> SetPermissions(FileHandle file, bool executable) override;
    void Close(FileHandle file) override;

    Maybe<void> DeletePath(const std::string& path) override;
    Maybe<void> RenameFile(const std::string& source, const std::string& target) override;
    Maybe<void> DeleteSharedName(const std::string& path) override;
    Maybe<FileAttributes> GetAttributes(const std::string& path) override;
    Maybe<void> ListDirectory(const std::string& path, const EntryCallback& callback, bool recursive) override;
    Maybe<void> CreateDirectories(const std::string& path) override;
    Maybe<void> CreateSymlink(const std::string& linkPath, const std::string& target) override;
    Maybe<void> CheckOwnName(const std::string& path) override;
};

}  // namespace Tarn
