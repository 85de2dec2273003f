/*
 * Lists directories without entering links, and splits log files by age into those that stay and
 * those that go. AddLevel reads a single level and sorts its entries into directories and files;
 * the tree listing repeats it for each directory found. ApplyLogBudget works on the resulting file
 * list alone and touches no disk.
 */
#include "plugin/LogFiles.h"

#include <algorithm>

#include "data/Path.h"

namespace Tarn::Client::QelPatch {
namespace {

Maybe<void> AddLevel(PatchFileSystem& fileSystem, const std::string& root, const std::string& level,
                     const CancellationToken* token, DirectoryTree& tree) {
    TARN_ASSIGN(std::vector<DirectoryEntry> entries,
                fileSystem.ListDirectoryEntries(JoinPath(root, level), /*includeDirectories=*/true,
                                                /*recursive=*/false, token));
    for (DirectoryEntry& entry : entries) {
        if (!IsSafePathComponent(entry.path)) continue;  // a POSIX name such as "..\x" would be read as a path
        entry.path = JoinPath(level, entry.path);
        // Links and junctions to directories land among the files, so the walk never enters them.
        if (IsPlainDirectory(entry.attributes)) {
            tree.directories.push_back(std::move(entry.path));
        } else {
            tree.files.push_back(std::move(entry));
        }
    }
    return kSuccess;
}

}  // namespace

Maybe<std::vector<std::string>> ListPlainDirectories(PatchFileSystem& fileSystem, const std::string& directory,
                                                     const CancellationToken* token) {
    DirectoryTree tree;
    TARN_ASSIGN(const FileAttributes attributes, fileSystem.GetAttributes(directory));
    if (IsPlainDirectory(attributes)) TARN_TRY(AddLevel(fileSystem, directory, "", token, tree));
    // The move is spelled out because a member of a local variable would otherwise be copied.
    return std::move(tree.directories);
}

Maybe<DirectoryTree> ListTreeWithoutLinks(PatchFileSystem& fileSystem, const std::string& directory,
                                          const CancellationToken* token) {
    DirectoryTree tree;
    TARN_TRY(AddLevel(fileSystem, directory, "", token, tree));
    // The list of directories doubles as the queue: AddLevel appends the subdirectories while the
    // loop advances. This puts each parent before its children.
    for (size_t next = 0; next < tree.directories.size(); ++next) {
        const std::string level = tree.directories[next];  // a copy, since the list grows
        TARN_TRY(AddLevel(fileSystem, directory, level, token, tree));
    }
    return tree;
}

LogSelection ApplyLogBudget(std::vector<DirectoryEntry> files, const LogBudget& budget) {
    std::ranges::sort(files, std::greater(), [](const DirectoryEntry& file) { return file.attributes.lastWriteTime; });

    LogSelection selection;
    uint64_t newerBytes = 0;
    for (DirectoryEntry& file : files) {
        // Compares the bytes of the newer files, without this one. With sizes of 60, 10 and 1 MiB
        // and a limit of 64 MiB, the first two stay (0 and 60 are below it) and the third goes (70
        // is not). The newest file therefore stays whatever its size, unless a limit is zero.
        const bool keep = newerBytes < budget.bytes && selection.kept.size() < budget.files;
        // The size is added for deleted files too, so once one file is over the budget, all older
        // ones are.
        newerBytes += file.attributes.size;
        (keep ? selection.kept : selection.overBudget).push_back(std::move(file));
    }
    return selection;
}

}  // namespace Tarn::Client::QelPatch
