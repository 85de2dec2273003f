#include "TarnPatching/Update/plan/TargetFiles.h"

#include <algorithm>

#include "TarnPatching/Data/fs/InstallPaths.h"
#include "TarnPatching/Data/release/PathId.h"

namespace Tarn {
namespace {

Failure MakeConflictFailure(const ReleaseManifest& manifest, const FileHeader& file) {
    return MakeFailure("Target file {fileId@hex} conflicts with another file for path {path}", file.id(),
                       manifest.GetFilePath(file));
}

bool HasContents(const FileHeader& file) {
    return file.size() != 0 || (file.chunk_ids() && file.chunk_ids()->size() != 0);
}

void AddDirectoriesAbove(std::string_view path, std::unordered_set<uint64_t>& directories) {
    for (path = ParentInInstall(path); !path.empty(); path = ParentInInstall(path)) {
        if (!directories.insert(PathIdHash(path)).second) return;
    }
}

}  // namespace

Maybe<InstallSelection> SelectTargetFiles(const ReleaseManifest& manifest, const TagNames& installTags,
                                          const TagNames& updateTags, uint8_t maxStage) {
    const uint64_t installMask = TagNamesToMask(manifest, installTags);
    const uint64_t updateMask = TagNamesToMask(manifest, updateTags);
    if ((updateMask & ~installMask) != 0) {
        return Failure(FailureCode::InvalidArgument, "Update tags must be a subset of install tags");
    }

    InstallSelection selection;
    for (const FileHeader* file : manifest.GetFiles()) {
        if (!FileHeaderMatchesTags(*file, installMask)) continue;
        const std::string path = manifest.GetFilePath(*file);
        const uint64_t pathId = PathIdHash(path);
        if (!selection.installFiles.emplace(pathId, file).second) return MakeConflictFailure(manifest, *file);
        if (IsSymlink(*file) && HasContents(*file)) {
            return MakeFailure(FailureCode::CorruptData, "Symbolic link {path} has contents", path);
        }
        if (FileHeaderMatchesTags(*file, updateMask) && file->level() <= maxStage) {
            selection.targets.push_back({pathId, file});
        }
        AddDirectoriesAbove(path, selection.installDirectories);
    }

    // Were such a file a link, the directory's files would be written wherever it points.
    for (const uint64_t directory : selection.installDirectories) {
        const auto file = selection.installFiles.find(directory);
        if (file != selection.installFiles.end()) return MakeConflictFailure(manifest, *file->second);
    }

    std::ranges::stable_sort(selection.targets, {}, [](const TargetFile& target) { return target.file->level(); });
    return selection;
}

}  // namespace Tarn
