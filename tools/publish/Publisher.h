// Turns files into a release on a CDN, which is a folder that a web server serves:
//
//   bundles/<bundle ID>.bundle
//   releases/<release ID>.manifest
//   <patchline>.json                 names the current release of the client and of the game
//
// Files are written in that order and each appears whole, so the folder can be served all the while, and a publish
// that is killed at any point leaves the release before in place. Publishes into one folder take turns (LockCdnFolder).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/Bytes.h"
#include "core/Maybe.h"
#include "data/InstallLock.h"
#include "data/PatchFileSystem.h"
#include "tools/publish/ManifestWriter.h"
#include "tools/publish/ReleaseSource.h"

namespace Tarn::Publish {

enum class Component { Game, Client };

struct PublishOptions {
    std::string cdnDirectory;
    std::string baseUrl;              // under which that folder is served
    const SigningKey* key = nullptr;  // without one the manifest is unsigned
    Component component = Component::Game;
    std::string patchline = "live";
    ChunkingParameters chunking = {3, 16 * kKiB, 64 * kKiB, 256 * kKiB};
    uint64_t bundleSize = 16 * kMiB;  // a bundle ends with the chunk that reaches it
};

struct PublishedRelease {
    uint64_t id = 0;
    int32_t version = 0;  // of the release record that names it
    std::string manifestPath;
    std::string manifestUrl;
};

// Fails, with InvalidArgument and what is wrong, for options that no install could fetch a release by, or that would
// write outside the folder.
Maybe<void> CheckPublishOptions(const PublishOptions& options);

// Fails as BuildRelease would for the patchline's release record: one that can't be read, or whose version can't be
// raised. It is read without the lock, as publishes replace it whole.
Maybe<void> CheckReleaseRecord(PatchFileSystem& fileSystem, const PublishOptions& options);

// Fails, with InvalidArgument, when the CDN folder lies inside TREE or TREE inside it, as the system reads the two
// paths, with their links and "..": the release would hold the CDN's own files. Neither needs to exist.
Maybe<void> CheckCdnOutsideTree(const std::string& tree, const std::string& cdnDirectory);

// Holds the CDN folder, which it creates when missing, for one publish from before it reads the release record to
// after it has written the new one, so that each publish raises the version by one and none replaces a file that
// another is writing. While another publish holds the folder it waits, calling `onWait` once. The system releases it
// when the process ends, however it ends.
Maybe<InstallLock> LockCdnFolder(PatchFileSystem& fileSystem, const std::string& cdnDirectory,
                                 const std::function<void()>& onWait = {});

// Cuts the files and writes bundles of the chunks that the patchline's current releases lack, on all cores.
// Returns the description of the release, which is not public yet.
Maybe<ManifestDescription> BuildRelease(PatchFileSystem& fileSystem, const ReleaseSource& source,
                                        const PublishOptions& options);

// Writes the manifest and makes it the component's current release, under the next version.
Maybe<PublishedRelease> PublishRelease(PatchFileSystem& fileSystem, const ManifestDescription& description,
                                       const PublishOptions& options);

}  // namespace Tarn::Publish
