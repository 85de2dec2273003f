#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/Maybe.h"
#include "data/PatchFileSystem.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn::Publish {

struct DiskFile {
    std::string path;
    uint64_t size = 0;
};

struct SourceFile {
    std::string path;                              // inside the install, with "/"
    std::variant<std::string, DiskFile> contents;  // the bytes, or where they are
    std::string symlink;                           // the target of a link, which has no contents
    bool executable = false;
    std::set<std::string> tags;
    bool exactTags = false;
    uint8_t level = 0;
    std::optional<uint8_t> format;  // by default, what the file's signature says
    std::string key;                // for the file's chunker

    uint64_t Size() const;
};

// What a folder holds that is neither a file, a directory nor a link, such as a FIFO, and that no release can hold.
struct OtherEntry {
    std::string path;
    std::string kind;  // "a FIFO", "a socket", …
};

// What a release installs.
struct ReleaseSource {
    std::vector<SourceFile> files;
    std::vector<std::string> directories;  // need name only those that hold no file
    std::vector<OtherEntry> others;        // which make it one that no install takes
};

// Gives the tag to every file whose path matches the glob: "*" stands for any text, "/" included, and "?" for one byte.
struct TagRule {
    std::string tag;
    std::string glob;
};

// Everything below a folder, sorted by path. Links are not followed.
Maybe<ReleaseSource> ScanFolder(PatchFileSystem& fileSystem, const std::string& folder,
                                std::span<const TagRule> tagRules);

// Fails, naming every path that no install would take and what is wrong with it, by the rules that installs apply
// (ReleasePaths.h), and then each of the other entries and what it is.
Maybe<void> CheckReleasePaths(const ReleaseSource& source);

// The reader keeps the file open. The source and the file system must outlive it.
Maybe<ReadAt> OpenSourceFile(PatchFileSystem& fileSystem, const SourceFile& file);

}  // namespace Tarn::Publish
