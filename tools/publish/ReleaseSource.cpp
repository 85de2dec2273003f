#include "tools/publish/ReleaseSource.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "core/NativePath.h"
#include "core/Unicode.h"
#include "data/Path.h"
#include "data/ReleasePaths.h"
#include "data/ScopedFile.h"

namespace Tarn::Publish {
namespace {

// On a mismatch only the latest "*" needs to take more text, so there is no backtracking beyond it.
bool MatchesGlob(std::string_view text, std::string_view glob) {
    size_t at = 0;
    size_t next = 0;
    std::optional<size_t> afterStar;
    size_t starEnd = 0;
    while (at < text.size()) {
        if (next < glob.size() && glob[next] == '*') {
            afterStar = ++next;
            starEnd = at;
        } else if (next < glob.size() && (glob[next] == '?' || glob[next] == text[at])) {
            ++next;
            ++at;
        } else if (afterStar) {
            next = *afterStar;
            at = ++starEnd;
        } else {
            return false;
        }
    }
    return glob.find_first_not_of('*', next) == std::string_view::npos;
}

SourceFile DescribeEntry(const std::string& folder, const DirectoryEntry& entry, std::span<const TagRule> tagRules) {
    SourceFile file = {.path = entry.path,
                       .symlink = entry.attributes.symlinkTarget,
                       .executable = (entry.attributes.permissions & kExecutablePermission) != 0};
    if (file.symlink.empty()) file.contents = DiskFile{JoinPath(folder, entry.path), entry.attributes.size};
    for (const TagRule& rule : tagRules) {
        if (MatchesGlob(entry.path, rule.glob)) file.tags.insert(rule.tag);
    }
    return file;
}

// Asks without opening it, which at a FIFO would wait for a writer.
std::string DescribeOther(const std::string& path) {
    std::error_code error;
    switch (std::filesystem::symlink_status(NativePath(path), error).type()) {
        case std::filesystem::file_type::fifo:
            return "a FIFO";
        case std::filesystem::file_type::socket:
            return "a socket";
        case std::filesystem::file_type::character:
            return "a character device";
        case std::filesystem::file_type::block:
            return "a block device";
        default:
            return "neither a file, a directory nor a link";
    }
}

}  // namespace

uint64_t SourceFile::Size() const {
    const auto* onDisk = std::get_if<DiskFile>(&contents);
    return onDisk ? onDisk->size : std::get<std::string>(contents).size();
}

Maybe<ReleaseSource> ScanFolder(PatchFileSystem& fileSystem, const std::string& folder,
                                std::span<const TagRule> tagRules) {
    TARN_ASSIGN(std::vector<DirectoryEntry> entries,
                fileSystem.ListDirectoryEntries(folder, /*includeDirectories=*/true, /*recursive=*/true, nullptr),
                "Error listing {path}", folder);
    std::ranges::sort(entries, {}, &DirectoryEntry::path);
    ReleaseSource source;
    for (const DirectoryEntry& entry : entries) {
        if (entry.attributes.isDirectory) {
            source.directories.push_back(entry.path);
        } else if (entry.attributes.isSpecial) {
            source.others.push_back({entry.path, DescribeOther(JoinPath(folder, entry.path))});
        } else {
            source.files.push_back(DescribeEntry(folder, entry, tagRules));
        }
    }
    return source;
}

Maybe<void> CheckReleasePaths(const ReleaseSource& source) {
    std::set<std::string_view> directories(source.directories.begin(), source.directories.end());
    const auto addDirectoriesOnTheWay = [&](std::string_view path) {
        for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            directories.insert(path.substr(0, slash));
        }
    };
    for (const SourceFile& file : source.files) addDirectoriesOnTheWay(file.path);
    for (const std::string& directory : source.directories) addDirectoriesOnTheWay(directory);

    // In the order of their paths, which puts each directory before what it holds.
    struct Path {
        std::string_view text;
        bool isDirectory;
    };
    std::vector<Path> paths;
    paths.reserve(directories.size() + source.files.size());
    for (const std::string_view directory : directories) paths.push_back({directory, true});
    for (const SourceFile& file : source.files) paths.push_back({file.path, false});
    std::ranges::stable_sort(paths, {}, &Path::text);

    std::vector<ReleaseEntry> entries;
    entries.reserve(paths.size());
    std::map<std::string_view, size_t> directoryPositions;
    for (const auto& [text, isDirectory] : paths) {
        const size_t slash = text.rfind('/');
        const bool isAtTop = slash == std::string_view::npos;
        if (isDirectory) directoryPositions.emplace(text, entries.size());
        entries.push_back({isAtTop ? ReleaseEntry::kTop : directoryPositions.at(text.substr(0, slash)),
                           isAtTop ? text : text.substr(slash + 1), isDirectory});
    }
    const std::vector<Failure> faults = FindReleasePathFaults(entries);
    if (faults.empty() && source.others.empty()) return kSuccess;
    std::string message = "Every install would refuse this release:";
    for (const Failure& fault : faults) message.append("\n  ").append(fault.Message());
    for (const auto& [path, kind] : source.others) {
        message.append("\n  ").append(
            CheckedFormat("Release path \"%1\" is %2, and a release holds only files, "
                          "directories and links",
                          EscapeUnprintable(path), kind));
    }
    return std::move(Failure::FromText(std::move(message)).WithCode(FailureCode::InvalidArgument));
}

Maybe<ReadAt> OpenSourceFile(PatchFileSystem& fileSystem, const SourceFile& file) {
    if (const auto* bytes = std::get_if<std::string>(&file.contents)) {
        return ReadAt([bytes](uint64_t offset, std::span<char> buffer) {
            bytes->copy(buffer.data(), buffer.size(), static_cast<size_t>(offset));
            return kSuccess;
        });
    }
    TARN_ASSIGN(ScopedFile opened, ScopedFile::OpenForRead(fileSystem, std::get<DiskFile>(file.contents).path));
    return ReadAt(std::bind_front(&ScopedFile::ReadAt, std::make_shared<ScopedFile>(std::move(opened))));
}

}  // namespace Tarn::Publish
