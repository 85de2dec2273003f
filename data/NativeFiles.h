// What PatchDiskFileSystem needs of the operating system, with the contract of the PatchFileSystem operations of the
// same names. Paths are normalised and not empty, and handles are valid.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/PatchFileSystem.h"

namespace Tarn::NativeFiles {

// The most that one call reads or writes.
inline constexpr uint32_t kMaxTransferSize = 0x7FFFFFFF;

Maybe<FileHandle> OpenForRead(const std::string& path);
// Never through a link at the name: at a link, a junction, a FIFO, a socket or a device node nothing is opened and the
// result is empty.
Maybe<std::optional<FileHandle>> OpenForWrite(const std::string& path);
// The directory exists.
Maybe<TemporaryFile> CreateTempFile(const std::string& directory);

// Both return how many bytes they moved, which may be fewer than asked. At the end of the file a read gives 0.
Maybe<uint32_t> ReadSome(FileHandle file, uint64_t offset, char* data, uint32_t size);
Maybe<uint32_t> WriteSome(FileHandle file, uint64_t offset, const char* data, uint32_t size);
// Writes from the offset on what it can of the pieces, one after another, and returns how many bytes that was. No piece
// is empty.
Maybe<uint64_t> WriteSomePieces(FileHandle file, uint64_t offset, std::span<const std::string_view> pieces);
Maybe<uint64_t> GetSize(FileHandle file);
Maybe<void> SetSize(FileHandle file, uint64_t size);
Maybe<void> SetPermissions(FileHandle file, bool executable);
void Close(FileHandle file);

Maybe<void> DeletePath(const std::string& path);
Maybe<void> RenameFile(const std::string& source, const std::string& target);
Maybe<void> DeleteSharedName(const std::string& path);
Maybe<FileAttributes> GetAttributes(const std::string& path);
// Creates one level. Anything that has the name already is a success.
Maybe<void> MakeDirectory(const std::string& path);
Maybe<void> CreateSymlink(const std::string& linkPath, const std::string& target);
Maybe<void> CheckOwnName(const std::string& path);
// Whether this system's disks hold a file or a directory of this name, beyond what CheckWindowsName asks of every
// name. The failure says what is wrong as a clause that follows the name, as CheckWindowsName's does.
Maybe<void> CheckNativeName(std::string_view name);

// Reports the entries of one directory, without "." and "..". A failure of the callback is returned unchanged.
using NameCallback = std::function<Maybe<void>(std::string_view name, FileAttributes attributes)>;
Maybe<void> ListNames(const std::string& directory, const NameCallback& callback);

// For both implementations.

inline Failure MakeSystemFailure(FailureCode code, int64_t errorCode, std::string_view message) {
    return MakeFailure(code, "Error code {errorCode}: {message}", errorCode, message);
}

inline Failure MakeListingFailure(Failure cause, const std::string& directory) {
    return AddFailureContext(std::move(cause), "Error listing files in directory {directory}", directory);
}

}  // namespace Tarn::NativeFiles
