#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/PatchLogger.h"
#include "core/Retry.h"
#include "data/PatchFileSystem.h"
#include "update/ReleaseFiles.h"

namespace Tarn {

struct VerifyInstallRequest {
    std::string installPath;
    PatchDatabase* database = nullptr;
    const ReleaseManifest* manifest = nullptr;  // optional
    TagNames installTags;
    // Left alone: each path and all below it or, where it ends with "*", every path that begins with the rest.
    std::vector<std::string> ignoredPaths;
    // With a manifest, also leaves alone whatever neither the release nor the database knows.
    bool onlyKnownPaths = false;
};

// Paths are relative to the install, and every list is in their order.
struct VerifyResult {
    std::map<std::string, FileAttributes, std::less<>> diskEntries;  // all that was not left alone
    std::map<std::string, const FileHeader*> installFiles;           // the release's files of the install tags
    std::vector<FileRecord> missingFiles;                            // absent, or a directory
    std::vector<FileRecord> inconsistentFiles;  // not as the database or the release's chunking says
    std::vector<std::string> extraFiles;        // not in the database
    std::vector<std::string> extraDirectories;  // hold nothing of the install

    bool IsClean() const {
        return missingFiles.empty() && inconsistentFiles.empty() && extraFiles.empty() && extraDirectories.empty();
    }
};

// Compares an install with its database by kind, size, write time and rows. It reads no file and changes nothing.
class Verifier {
public:
    Verifier(const RetryPolicy& retryPolicy, PatchLogger logger, PatchFileSystem& fileSystem);

    // What is wrong with a file is a finding, logged as a verbose record; a folder that doesn't exist counts as empty.
    // Fails when the database or the folder cannot be read.
    Maybe<VerifyResult> VerifyInstallAgainstDatabase(const VerifyInstallRequest& request,
                                                     const CancellationToken* token) const;

private:
    Maybe<std::vector<DirectoryEntry>> ListInstall(const std::string& installPath,
                                                   const CancellationToken* token) const;

    const RetryPolicy retryPolicy_;
    const PatchLogger logger_;
    PatchFileSystem& fileSystem_;
};

}  // namespace Tarn
