#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "data/PatchDiskFileSystem.h"

namespace Tarn::Testing {

// The real disk, with a hook before every call that can fail:
//
//   fileSystem.FailOn("WriteAt", "game.bin", FailureCode::NoDiskSpace);
class HookedFileSystem : public PatchDiskFileSystem {
public:
    // Gets the operation's name and the path, also for an open file. A failure takes the place of the call. Calls come
    // one at a time, on any thread.
    using Hook = std::function<Maybe<void>(std::string_view operation, const std::string& path)>;

    void SetHook(Hook hook) {
        const std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

    // Fails the operation for every path with that ending.
    void FailOn(std::string failing, std::string pathEnd, FailureCode code) {
        SetHook([=](std::string_view operation, const std::string& path) -> Maybe<void> {
            if (operation == failing && path.ends_with(pathEnd)) return Failure(code, "Injected failure");
            return kSuccess;
        });
    }

    size_t OpenFileCount() const {
        const std::lock_guard lock(mutex_);
        return paths_.size();
    }

    Maybe<FileHandle> OpenForRead(const std::string& path) override {
        TARN_TRY(Before("OpenForRead", path));
        return Remember(PatchDiskFileSystem::OpenForRead(path), path);
    }
    Maybe<FileHandle> OpenForWrite(const std::string& path) override {
        TARN_TRY(Before("OpenForWrite", path));
        return Remember(PatchDiskFileSystem::OpenForWrite(path), path);
    }
    Maybe<TemporaryFile> CreateTempFile(const std::string& directory) override {
        TARN_TRY(Before("CreateTempFile", directory));
        TARN_ASSIGN(TemporaryFile file, PatchDiskFileSystem::CreateTempFile(directory));
        TARN_TRY(Remember(file.handle, file.path));
        return file;
    }
    Maybe<void> ReadAt(FileHandle file, uint64_t offset, void* data, uint64_t size) override {
        TARN_TRY(Before("ReadAt", file));
        return PatchDiskFileSystem::ReadAt(file, offset, data, size);
    }
    Maybe<void> WriteAt(FileHandle file, uint64_t offset, const void* data, uint64_t size) override {
        TARN_TRY(Before("WriteAt", file));
        return PatchDiskFileSystem::WriteAt(file, offset, data, size);
    }
    Maybe<void> WritePiecesAt(FileHandle file, uint64_t offset, std::span<const std::string_view> pieces) override {
        TARN_TRY(Before("WritePiecesAt", file));
        return PatchDiskFileSystem::WritePiecesAt(file, offset, pieces);
    }
    Maybe<uint64_t> GetSize(FileHandle file) override {
        TARN_TRY(Before("GetSize", file));
        return PatchDiskFileSystem::GetSize(file);
    }
    Maybe<void> SetSize(FileHandle file, uint64_t size) override {
        TARN_TRY(Before("SetSize", file));
        return PatchDiskFileSystem::SetSize(file, size);
    }
    Maybe<void> SetPermissions(FileHandle file, bool executable) override {
        TARN_TRY(Before("SetPermissions", file));
        return PatchDiskFileSystem::SetPermissions(file, executable);
    }
    void Close(FileHandle file) override {
        const std::lock_guard lock(mutex_);
        paths_.erase(file);
        PatchDiskFileSystem::Close(file);
    }
    Maybe<void> DeletePath(const std::string& path) override {
        TARN_TRY(Before("DeletePath", path));
        return PatchDiskFileSystem::DeletePath(path);
    }
    Maybe<void> RenameFile(const std::string& source, const std::string& target) override {
        TARN_TRY(Before("RenameFile", source));
        return PatchDiskFileSystem::RenameFile(source, target);
    }
    Maybe<FileAttributes> GetAttributes(const std::string& path) override {
        TARN_TRY(Before("GetAttributes", path));
        return PatchDiskFileSystem::GetAttributes(path);
    }
    Maybe<void> ListDirectory(const std::string& path, const EntryCallback& callback, bool recursive) override {
        TARN_TRY(Before("ListDirectory", path));
        return PatchDiskFileSystem::ListDirectory(path, callback, recursive);
    }
    Maybe<void> CreateDirectories(const std::string& path) override {
        TARN_TRY(Before("CreateDirectories", path));
        return PatchDiskFileSystem::CreateDirectories(path);
    }
    Maybe<void> CreateSymlink(const std::string& linkPath, const std::string& target) override {
        TARN_TRY(Before("CreateSymlink", linkPath));
        return PatchDiskFileSystem::CreateSymlink(linkPath, target);
    }

private:
    Maybe<void> Before(std::string_view operation, const std::string& path) {
        const std::lock_guard lock(mutex_);
        return hook_ ? hook_(operation, path) : kSuccess;
    }

    Maybe<void> Before(std::string_view operation, FileHandle file) {
        const std::lock_guard lock(mutex_);
        return Before(operation, paths_.at(file));
    }

    Maybe<FileHandle> Remember(Maybe<FileHandle> file, const std::string& path) {
        const std::lock_guard lock(mutex_);
        if (file) paths_[*file] = path;
        return file;
    }

    mutable std::recursive_mutex mutex_;
    Hook hook_;
    std::map<FileHandle, std::string> paths_;
};

}  // namespace Tarn::Testing
