#include "update/execute/InstallNames.h"

#include "data/Path.h"

namespace Tarn {

Maybe<void> InstallNames::CheckFolders(std::string_view relativePath) {
    // From the folder nearest the root, which is more likely known already.
    for (size_t end = relativePath.find('/'); end != std::string_view::npos; end = relativePath.find('/', end + 1)) {
        const std::string_view folder = relativePath.substr(0, end);
        if (ownFolders_.contains(folder)) continue;
        const std::string fullPath = JoinPath(installRoot_, std::string(folder));
        TARN_TRY(fileSystem_.CheckOwnName(fullPath));
        // A folder that is not there yet is asked about again once it is.
        if (fileSystem_.PathExists(fullPath).ValueOr(false)) ownFolders_.emplace(folder);
    }
    return kSuccess;
}

void InstallNames::Forget(std::string_view relativePath) {
    if (const auto found = ownFolders_.find(relativePath); found != ownFolders_.end()) ownFolders_.erase(found);
    // What lies below it sorts together, from its name and a "/" on.
    const std::string below = std::string(relativePath) + "/";
    const auto first = ownFolders_.lower_bound(below);
    auto last = first;
    while (last != ownFolders_.end() && last->starts_with(below)) ++last;
    ownFolders_.erase(first, last);
}

}  // namespace Tarn
