/*
 * Works on install paths as plain text, without touching the disk.
 */
#include "data/InstallPaths.h"

#include "data/Path.h"

namespace Tarn {

std::string_view ParentInInstall(std::string_view path) {
    const size_t slash = path.rfind('/');
    return path.substr(0, slash == std::string_view::npos ? 0 : slash);
}

// For "a/b/c.txt" this erases "a/b" and then "a". Stopping at the first one absent is right only
// if the set began with the parents of each directory in it.
void ProtectAncestors(PathSet& candidates, std::string_view path) {
    for (path = ParentInInstall(path); !path.empty(); path = ParentInInstall(path)) {
        const auto found = candidates.find(path);
        if (found == candidates.end()) return;  // an earlier walk has been here, and went on to the top
        candidates.erase(found);
    }
}

bool MatchesPathPattern(std::string_view path, std::string_view pattern) {
    if (pattern.ends_with('*')) return path.starts_with(pattern.substr(0, pattern.size() - 1));
    // The match must end at a component: "data" matches "data/x" but not "database".
    return path.starts_with(pattern) && (path.size() == pattern.size() || path[pattern.size()] == '/');
}

Maybe<std::string> ResolveInstallPath(const std::string& installRoot, const std::string& path) {
    if (!IsSafeRelativePath(path)) return MakeFailure(FailureCode::CorruptData, "Invalid path {path}", path);
    return JoinPath(installRoot, path);
}

}  // namespace Tarn
