#include "update/ReleaseFiles.h"

#include <algorithm>

#include "data/Path.h"

namespace Tarn {
namespace {

struct FolderTree {
    std::vector<std::string> folders;  // the folder at the path and those in it, each before those in it
    std::string other;                 // the first entry in it that is no folder; empty for none
};

// Of the folder at the path; no folders when none is there.
Maybe<FolderTree> ListFolderTree(PatchFileSystem& fileSystem, const std::string& installRoot, const std::string& path,
                                 const CancellationToken* token) {
    const std::string fullPath = JoinPath(installRoot, path);
    // A link or a junction at the path is no folder of the install's; what replaces the path replaces it.
    const FileAttributes found = fileSystem.GetAttributes(fullPath).ValueOr();
    if (!found.isDirectory || found.isJunction || found.IsSymlink()) return FolderTree();

    FolderTree tree = {.folders = {path}};
    const auto collect = [&](const DirectoryEntry& entry) -> Maybe<void> {
        TARN_TRY(CheckCancelled(token));
        const std::string inner = JoinPath(path, entry.path);
        const FileAttributes& attributes = entry.attributes;
        if (attributes.isDirectory && !attributes.isJunction && !attributes.IsSymlink()) {
            tree.folders.push_back(inner);
            return kSuccess;
        }
        tree.other = inner;
        return Failure("The folder holds more than folders");  // ends the listing before it could enter the entry
    };
    Maybe<void> listed = fileSystem.ListDirectory(fullPath, collect, /*recursive=*/true);
    if (!listed && tree.other.empty()) return listed.GetFailure();
    return tree;
}

Maybe<void> DeleteFolders(PatchFileSystem& fileSystem, const std::string& installRoot, const FolderTree& tree) {
    for (auto folder = tree.folders.rbegin(); folder != tree.folders.rend(); ++folder) {
        TARN_TRY(fileSystem.DeletePath(JoinPath(installRoot, *folder)), "Error deleting empty folder {path}", *folder);
    }
    return kSuccess;
}

Failure DescribeFileInTheWay(const FolderTree& tree, const std::string& path) {
    return MakeFailure("{path}, a file that no release has, stands where the release has the file {targetPath}",
                       tree.other, path);
}

}  // namespace

uint64_t TagNamesToMask(const ReleaseManifest& manifest, const TagNames& names) {
    const auto tags = manifest.GetTags();
    uint64_t mask = 0;
    for (const std::string& name : names) {
        const auto tag = std::ranges::find(tags, name, [](const TagHeader* header) { return ToView(header->name()); });
        if (tag != tags.end() && (*tag)->id() >= 1 && (*tag)->id() <= 64) mask |= uint64_t{1} << ((*tag)->id() - 1);
    }
    return mask;
}

ChunkingParameters GetChunkingParameters(const ReleaseManifest& manifest, const FileHeader& file) {
    const ChunkingParameterSetHeader& set = *manifest.FindChunkingParameterSet(file.chunking_parameter_set_id());
    return {set.version(), set.min_chunk_size(), set.chunk_size(), set.max_chunk_size()};
}

void RecordChunking(FileRecord& row, const ReleaseManifest& manifest, const FileHeader& file) {
    const ChunkingParameters parameters = GetChunkingParameters(manifest, file);
    row.chunkingVersion = parameters.version;
    row.minChunkSize = parameters.minChunkSize;
    row.chunkSize = parameters.chunkSize;
    row.maxChunkSize = parameters.maxChunkSize;
    row.type = file.type();
}

bool HasChunkingOf(const FileRecord& row, const ReleaseManifest& manifest, const FileHeader& file) {
    const ChunkingParameters recorded = {row.chunkingVersion, row.minChunkSize, row.chunkSize, row.maxChunkSize};
    return row.type == file.type() && recorded == GetChunkingParameters(manifest, file);
}

Maybe<void> CheckFolderAtFile(PatchFileSystem& fileSystem, const std::string& installRoot, const std::string& path,
                              const CancellationToken* token) {
    TARN_ASSIGN(const FolderTree tree, ListFolderTree(fileSystem, installRoot, path, token));
    if (!tree.other.empty()) return DescribeFileInTheWay(tree, path);
    return kSuccess;
}

Maybe<void> RemoveFolderAtFile(PatchFileSystem& fileSystem, const std::string& installRoot, const std::string& path,
                               const CancellationToken* token) {
    TARN_ASSIGN(const FolderTree tree, ListFolderTree(fileSystem, installRoot, path, token));
    if (!tree.other.empty()) return DescribeFileInTheWay(tree, path);
    return DeleteFolders(fileSystem, installRoot, tree);
}

Maybe<void> RemoveEmptyFolders(PatchFileSystem& fileSystem, const std::string& installRoot, const std::string& path,
                               const CancellationToken* token) {
    TARN_ASSIGN(const FolderTree tree, ListFolderTree(fileSystem, installRoot, path, token));
    if (!tree.other.empty()) return kSuccess;
    return DeleteFolders(fileSystem, installRoot, tree);
}

Maybe<void> RequireDatabaseAndManifest(const PatchDatabase* database, const ReleaseManifest* manifest) {
    if (!database) return Failure(FailureCode::InvalidArgument, "Argument database can't be null");
    if (!manifest) return Failure(FailureCode::InvalidArgument, "Argument manifest can't be null");
    return kSuccess;
}

}  // namespace Tarn
