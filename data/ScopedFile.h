// Entry header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "data/PatchFileSystem.h"

namespace Tarn {

// Owns an open file of a file system, which must outlive it. The operations are the file system's, and need an open
// file.
class ScopedFile {
public:
    // The object is made only after the open has succeeded, so a failed open leaves nothing to
    // close.
    static Maybe<ScopedFile> OpenForRead(PatchFileSystem& fileSystem, const std::string& path) {
        TARN_ASSIGN(const FileHandle handle, fileSystem.OpenForRead(path));
        return ScopedFile(fileSystem, handle);
    }

    static Maybe<ScopedFile> OpenForWrite(PatchFileSystem& fileSystem, const std::string& path) {
        TARN_ASSIGN(const FileHandle handle, fileSystem.OpenForWrite(path));
        return ScopedFile(fileSystem, handle);
    }

    ScopedFile() = default;
    ScopedFile(PatchFileSystem& fileSystem, FileHandle handle) : fileSystem_(&fileSystem), handle_(handle) {}
    // The source keeps its file system pointer but gives up the handle, so its destructor closes
    // nothing.
    ScopedFile(ScopedFile&& other) noexcept
        : fileSystem_(other.fileSystem_), handle_(std::exchange(other.handle_, FileHandle::Invalid)) {}
    // The parameter is built by move, since the class has no copy constructor. After the swaps it
    // holds the file that this object had, and its destructor closes that file on return. Moving
    // an object onto itself keeps its file, as the handle passes through the parameter and back.
    ScopedFile& operator=(ScopedFile other) noexcept {
        std::swap(fileSystem_, other.fileSystem_);
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~ScopedFile() { Close(); }

    bool IsOpen() const { return handle_ != FileHandle::Invalid; }
    FileHandle Handle() const { return handle_; }

    Maybe<void> ReadAt(uint64_t offset, std::span<char> buffer) const {
        return fileSystem_->ReadAt(handle_, offset, buffer.data(), buffer.size());
    }
    Maybe<void> WriteAt(uint64_t offset, std::string_view data) const {
        return fileSystem_->WriteAt(handle_, offset, data.data(), data.size());
    }
    Maybe<void> WritePiecesAt(uint64_t offset, std::span<const std::string_view> pieces) const {
        return fileSystem_->WritePiecesAt(handle_, offset, pieces);
    }
    Maybe<uint64_t> GetSize() const { return fileSystem_->GetSize(handle_); }
    Maybe<void> SetSize(uint64_t size) const { return fileSystem_->SetSize(handle_, size); }
    Maybe<void> SetPermissions(bool executable) const { return fileSystem_->SetPermissions(handle_, executable); }

    // Does nothing when no file is open.
    void Close() {
        // The handle becomes Invalid before the file system gets it, so a second Close, or the
        // destructor after an explicit one, does nothing.
        if (IsOpen()) fileSystem_->Close(std::exchange(handle_, FileHandle::Invalid));
    }

private:
    // Null in a default-constructed object, whose handle is Invalid too, so closing or destroying
    // it never follows the pointer.
    PatchFileSystem* fileSystem_ = nullptr;
    FileHandle handle_ = FileHandle::Invalid;
};

}  // namespace Tarn
