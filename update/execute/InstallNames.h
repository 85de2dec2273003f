#pragma once

#include <string>
#include <string_view>

#include "data/InstallPaths.h"
#include "data/PatchFileSystem.h"

namespace Tarn {

// The folders of an install that a run has found to hold their own names. Windows reaches most entries by a short 8.3
// name too, and a release may name a folder just as another folder's short name: what the run writes there would land
// in the other folder. The install's root is the host's, and may well be written with short names.
//
// A folder that holds its own name keeps it for as long as it is there, and so each is asked about once per run. The
// last name of a path that is written or deleted the file system checks itself. For the executor's thread.
class InstallNames {
public:
    InstallNames(PatchFileSystem& fileSystem, const std::string& installRoot)
        : fileSystem_(fileSystem), installRoot_(installRoot) {}

    // Fails when a folder on the way to the path, relative to the root, is another entry's short name.
    Maybe<void> CheckFolders(std::string_view relativePath);
    // For a path that is deleted, so that whatever has its name, or a name below it, next is asked about again.
    void Forget(std::string_view relativePath);

private:
    PatchFileSystem& fileSystem_;
    const std::string& installRoot_;
    PathSet ownFolders_;
};

}  // namespace Tarn
