/*
 * Adapts the disk file system to a program that may be running from the files being handled. One
 * variant turns a failed deletion into a logged warning and reports success, so its caller carries
 * on. The other withholds renamed files from the listing's callback, remembers their full paths
 * and deletes them in its destructor, so they stay on disk for as long as the object lives.
 */
#include "plugin/install/ClientFileSystems.h"

#include <algorithm>

#include "core/Strings.h"
#include "data/InstallPaths.h"
#include "data/Path.h"
#include "plugin/Product.h"

namespace Tarn::Client::QelPatch {
namespace {

// Whatever the case, since "config" is the folder "Config" on Windows.
bool IsWithinInstallLayout(const std::string& path) {
    const std::string lowerCase = ToLowerCopy(path);
    return std::ranges::any_of(kInstallLayoutNames,
                               [&](const char* name) { return MatchesPathPattern(lowerCase, ToLowerCopy(name)); });
}

// A folder named "old~" is listed as usual, and so is "config/a~" if "Config" is in the layout.
// The path must be a safe relative one because it is joined to the listed folder and later
// deleted.
bool IsRenamedFile(const DirectoryEntry& entry) {
    return !entry.attributes.isDirectory && entry.path.ends_with('~') && IsSafeRelativePath(entry.path) &&
           !IsWithinInstallLayout(entry.path);
}

}  // namespace

Maybe<void> ClientUpdateFileSystem::DeletePath(const std::string& path) {
    if (Maybe<void> deleted = PatchDiskFileSystem::DeletePath(path); !deleted) {
        LogFailureWarning(logger_, AddFailureContext(deleted.GetFailure(), "Error deleting file during client update"));
    }
    return kSuccess;
}

SelfUpdateFileSystem::~SelfUpdateFileSystem() {
    for (const std::string& path : renamedFiles_) {
        if (Maybe<void> deleted = PatchDiskFileSystem::DeletePath(path)) {
            LogWithFields(logger_, "Deleting renamed self-update file {path}", path);
        } else {
            AddFailureContext(deleted.GetFailure(), "Error deleting renamed self-update file {path}", path);
            LogFailureWarning(logger_, deleted.GetFailure());
        }
    }
}

Maybe<void> SelfUpdateFileSystem::ListDirectory(const std::string& path, const EntryCallback& callback,
                                                bool recursive) {
    const auto filter = [&](const DirectoryEntry& entry) -> Maybe<void> {
        if (!IsRenamedFile(entry)) return callback(entry);
        // Guards the set against listings on several threads. The destructor reads it without the
        // lock, so no listing may still be running by then.
        const std::lock_guard lock(mutex_);
        renamedFiles_.insert(JoinPath(path, entry.path));
        return kSuccess;
    };
    return PatchDiskFileSystem::ListDirectory(path, filter, recursive);
}

}  // namespace Tarn::Client::QelPatch
