// Entry header of the update engine: what a caller outside it asks of it. Its inner headers are its own.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Maybe.h"
#include "download/HttpResponse.h"
#include "update/PatchProgressRecord.h"

namespace Tarn {

class CancellationToken;
class PatchFileSystem;
class ReleaseManifest;
struct PatchLogger;

using TagNames = std::set<std::string>;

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
    // Called on the run's thread with the failure of an update as it fails, before a repair changes the disk, and
    // gives fields for the failure to carry: what the disk then says of its cause. May be empty.
    std::function<FieldMap(const Failure&)> diagnoseFailure;
};

// What a caller chooses of a run's settings; the rest keep the engine's defaults.
struct UpdateSettings {
    EVP_PKEY* manifestKey = nullptr;               // not owned; the manifest's signature vouches for its body
    HttpHeaders requestHeaders;                    // added to every request
    uint32_t maxReceiveBytesPerSecond = 0;         // of each transfer; 0 for no limit
    bool useBuiltinCaCertificates = false;         // also for DNS-over-HTTPS
    std::vector<std::string> httpFallbackHosts;    // asked over plain HTTP when they resolve to a private address
    std::vector<std::string> fallbackNameServers;  // asked when the system's resolver finds nothing
    std::vector<std::string> fallbackDohUrls;      // DNS-over-HTTPS endpoints, asked last
};

// The release that a manifest URL names: the file stem of its last component, read as a hexadecimal number; of a server
// URL, the last component of its path, before any query or fragment, which name no file. Fails with InvalidArgument,
// naming the URL, for a stem that is no such number, and for an http:// or https:// URL that no request reaches as it
// stands (CheckServerUrl), such as one with a user part.
Maybe<uint64_t> ParseReleaseId(std::string_view manifestUrl);

// Runs one update, repair or seeding on the calling thread, and returns when all its worker threads have ended. The
// logger's sink and the progress callback are called from those threads too. Fails with Cancelled soon after the
// token is set.
//
// However a run ends, a later one finishes the job and keeps what is in place.
Maybe<void> RunUpdate(const UpdateSettings& settings, const PatchLogger& logger, PatchFileSystem& fileSystem,
                      const UpdateTarget& target, const CancellationToken* token);

// What an update to the release has left to do with a sound install, as a failure to report; empty when nothing.
struct UpdateBacklog {
    Failure description;
};

// Compares the install with its database, which it creates when missing, and then with the release when there is
// one, without the network and without reading a file. Fails when the install is damaged, saying how, or when it
// can't be examined. Files and directories that the database lacks are damage unless the install shares its folder
// with others. Fails with FileLocked while a run holds the install, before the database is opened.
Maybe<UpdateBacklog> VerifyInstall(const UpdateTarget& target, const ReleaseManifest* release, bool sharesFolder,
                                   PatchFileSystem& fileSystem, const PatchLogger& logger);

// How much more disk space the install takes up during and after its update to the release kept at its manifest
// path. An update to a seed directory keeps its downloads there until they are applied.
Maybe<uint64_t> EstimateRequiredDiskBytes(const UpdateTarget& target);

}  // namespace Tarn
