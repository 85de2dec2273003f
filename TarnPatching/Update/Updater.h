// The entry of the update engine.
#pragma once

#include <string>
#include <vector>

#include "TarnPatching/Download/downloader/Client.h"
#include "TarnPatching/Update/ChunkingPatcherOptions.h"

namespace Tarn {

// Which install is brought to which release, and how.
struct UpdateTarget {
    std::string manifestUrl;  // its file name is the release ID in hexadecimal
    std::string bundleUrl;    // empty for "bundles" beside the manifest's directory
    std::string installPath;
    std::string databasePath;  // empty for a database in memory
    std::string manifestPath;  // where the install keeps its copy; empty for none
    TagNames installTags;      // select the files that the install holds
    TagNames updateTags;       // select those of them that are brought up to date
    // Verification and repair leave these alone: each path and all below it or, where it ends with "*", every path
    // that begins with the rest.
    std::vector<std::string> preservedPaths;
    bool onlyKnownPaths = false;               // they also leave alone what neither release nor database knows
    std::vector<std::string> seedSourcePaths;  // searched for chunks before the CDN, the last one first
    std::string seedPath;                      // when set, the update's downloads go there, and the install stays
    bool repairFirst = false;                  // rebuilds the database from every byte of the install beforehand
    bool repairOnly = false;                   // ends after that, or after loading the manifest and the database
    bool lengthFirstDownload = false;          // fetches a large manifest over all connections at once
    ProgressCallback progress;
};

// Runs one update, repair or seeding on the calling thread, and returns when all its worker threads have ended. The
// logger's sink and the progress callback are called from those threads too. An empty factory stands for
// PatchDownloader::CreateClient on the file system. Fails with Cancelled soon after the token is set.
//
// However a run ends, a later one finishes the job and keeps what is in place.
Maybe<void> RunUpdateWithOptions(const ChunkingPatcherOptions& options, const PatchLogger& logger,
                                 PatchFileSystem& fileSystem, PatchDownloader::ClientFactory transportFactory,
                                 const UpdateTarget& target, const CancellationToken* token);

}  // namespace Tarn
