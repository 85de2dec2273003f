#pragma once

#include <optional>

#include "data/PatchDatabase.h"
#include "data/PatchFileSystem.h"

namespace Tarn {

// The executor's way to the disk while the database holds its writes: every call that changes the disk first commits
// what the database holds, so that a row that must be on disk before a step is, and none is held past one. Calls that
// only read or close go straight through, and so reads, closes and stats share one commit with the writes around
// them. After a failed commit every change fails in the same way. For the thread that also writes the rows.
class RowsFirstFileSystem final : public PatchFileSystem {
public:
    RowsFirstFileSystem(PatchFileSystem& disk, PatchDatabase& database) : disk_(disk), database_(database) {}

    Maybe<FileHandle> OpenForRead(const std::string& path) override { return disk_.OpenForRead(path); }
    Maybe<FileHandle> OpenForWrite(const std::string& path) override;
    Maybe<TemporaryFile> CreateTempFile(const std::string& directory) override;

    Maybe<void> ReadAt(FileHandle file, uint64_t offset, void* data, uint64_t size) override {
        return disk_.ReadAt(file, offset, data, size);
    }
    Maybe<void> WriteAt(FileHandle file, uint64_t offset, const void* data, uint64_t size) override;
    Maybe<void> WritePiecesAt(FileHandle file, uint64_t offset, std::span<const std::string_view> pieces) override;
    Maybe<uint64_t> GetSize(FileHandle file) override { return disk_.GetSize(file); }
    Maybe<void> SetSize(FileHandle file, uint64_t size) override;
    Maybe<void> SetPermissions(FileHandle file, bool executable) override;
    void Close(FileHandle file) override { disk_.Close(file); }

    Maybe<void> DeletePath(const std::string& path) override;
    Maybe<void> RenameFile(const std::string& source, const std::string& target) override;
    Maybe<void> DeleteSharedName(const std::string& path) override;
    Maybe<FileAttributes> GetAttributes(const std::string& path) override { return disk_.GetAttributes(path); }
    Maybe<void> ListDirectory(const std::string& path, const EntryCallback& callback, bool recursive) override {
        return disk_.ListDirectory(path, callback, recursive);
    }
    Maybe<void> CreateDirectories(const std::string& path) override;
    Maybe<void> CreateSymlink(const std::string& linkPath, const std::string& target) override;
    Maybe<void> CheckOwnName(const std::string& path) override { return disk_.CheckOwnName(path); }

private:
    Maybe<void> CommitRows();

    PatchFileSystem& disk_;
    PatchDatabase& database_;
    std::optional<Failure> lostRows_;  // once a commit has failed, nothing more changes
};

}  // namespace Tarn
