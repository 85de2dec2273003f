// Finding the files of a log folder, and choosing those that have to go. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "data/PatchFileSystem.h"

namespace Tarn::Client::QelPatch {

// Whether it is a directory whose contents lie where its path says: no link and no junction.
inline bool IsPlainDirectory(const FileAttributes& attributes) {
    return attributes.isDirectory && !attributes.isJunction;
}

// The names of the plain directories in a directory; none when that is not a plain one itself.
Maybe<std::vector<std::string>> ListPlainDirectories(PatchFileSystem& fileSystem, const std::string& directory,
                                                     const CancellationToken* token);

// Relative to the listed directory.
struct DirectoryTree {
    std::vector<DirectoryEntry> files;     // links and junctions among them, which are deleted like files
    std::vector<std::string> directories;  // each after its parent
};

// Lists for deleting: nothing in the result leads out of the directory. Fails with Cancelled once the token is set.
Maybe<DirectoryTree> ListTreeWithoutLinks(PatchFileSystem& fileSystem, const std::string& directory,
                                          const CancellationToken* token);

// A file stays while the files newer than it are below both limits.
struct LogBudget {
    uint64_t bytes = 64 * kMiB;
    uint32_t files = 64;
};

// Both newest first.
struct LogSelection {
    std::vector<DirectoryEntry> kept;
    std::vector<DirectoryEntry> overBudget;
};

LogSelection ApplyLogBudget(std::vector<DirectoryEntry> files, const LogBudget& budget = {});

}  // namespace Tarn::Client::QelPatch
