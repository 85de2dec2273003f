// The release's side of a plan.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TarnPatching/Update/ReleaseFiles.h"

namespace Tarn {

struct TargetFile {
    uint64_t pathId = 0;
    const FileHeader* file = nullptr;
};

struct InstallSelection {
    std::unordered_map<uint64_t, const FileHeader*> installFiles;  // by path ID
    std::unordered_set<uint64_t> installDirectories;               // the path IDs of all directories above them
    std::vector<TargetFile> targets;  // the install files to bring up to date, by stage and then in manifest order
};

// Fails for update tags outside the install tags, for two entries with one path, and for a link with contents.
Maybe<InstallSelection> SelectTargetFiles(const ReleaseManifest& manifest, const TagNames& installTags,
                                          const TagNames& updateTags, uint8_t maxStage);

}  // namespace Tarn
