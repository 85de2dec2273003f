// The database's side of a plan.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "TarnPatching/Update/plan/TargetFiles.h"
#include "TarnPatching/Update/plan/UpdatePlan.h"

namespace Tarn {

// A file of the database that stays in the install, so that its contents can be reused.
struct SourceFile {
    struct Chunk {
        uint64_t offset = 0;
        uint64_t id = 0;
    };

    uint64_t size = 0;
    std::vector<Chunk> chunks;  // by offset
    std::string symlink;
    bool executable = false;
};

struct InstallSources {
    std::unordered_map<uint64_t, SourceFile> sourceFiles;  // by path ID
    std::vector<uint64_t> databaseChunkIds;                // in any file, also one that is to be deleted
};

// Reads the database. Files outside the selection, and those that change between link and regular file, go into the
// plan's deletions together with the directories that they may leave empty.
Maybe<InstallSources> FindSourceFiles(PatchDatabase& database, const InstallSelection& selection, UpdatePlan& plan);

}  // namespace Tarn
