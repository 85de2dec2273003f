#include "tools/publish/Publisher.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <unordered_map>

#include "core/Files.h"
#include "core/NativePath.h"
#include "data/Path.h"
#include "data/ReleaseManifest.h"
#include "data/ReleasePaths.h"
#include "tools/publish/BundleWriter.h"
#include "tools/publish/CdnFolder.h"
#include "tools/publish/FileCutter.h"
#include "tools/publish/ReleaseDescription.h"
#include "tools/publish/ReleaseRecord.h"

namespace Tarn::Publish {
namespace {

using Bundles = std::vector<ManifestDescription::Bundle>;

Maybe<ReleaseRecord> LoadRecord(PatchFileSystem& fileSystem, const CdnFolder& cdn, const std::string& patchline) {
    if (!IsSafePathComponent(patchline)) {
        return MakeFailure(FailureCode::InvalidArgument, "Invalid patchline {patchline}", patchline);
    }
    return ReleaseRecord::Load(fileSystem, cdn.RecordPath(patchline));
}

// The path as the system reads it, its links and ".." resolved as far as it exists, and the rest as it is written.
std::filesystem::path ResolvedPath(const std::string& path) {
    const std::string read = SystemLongPath(path).ValueOr(path);
    std::filesystem::path typed = NativePath(read);
    // The standard library takes a share or a device path on Windows for a folder of the current drive, so the
    // system's reading of one stands, and its links are known by what they lead to (LiesWithin).
    if (PathsHaveDrives() && read.starts_with("\\\\")) return typed;
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(typed, error);
    if (error) resolved = std::filesystem::absolute(typed, error).lexically_normal();
    return resolved;
}

// Whether `outer` is `inner` or one of the folders that hold it. Folders are known by what they are (FolderIdentityOf),
// so that one reached by two names, as a disk that ignores case, a share, a second drive letter, a second mount or the
// long form gives it, is one. Paths that name nothing yet are compared as written.
bool LiesWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    // With the system's own separators, which keep the long form "\\?\C:\" what it is.
    const auto identityOf = [](const std::filesystem::path& path) {
        const std::u8string text = path.u8string();
        return FolderIdentityOf({text.begin(), text.end()});
    };
    const std::optional<FolderIdentity> outerFolder = identityOf(outer);
    for (std::filesystem::path at = inner; !at.empty(); at = at.parent_path()) {
        if (at == outer) return true;
        if (outerFolder && identityOf(at) == outerFolder) return true;
        if (at == at.parent_path()) break;
    }
    return false;
}

// The bundles of a release that are still on the CDN. A release that cannot be read offers none, so that a new one
// can always take its place.
Bundles FindReusableBundles(PatchFileSystem& fileSystem, const CdnFolder& cdn, const std::string& manifestUrl) {
    Bundles bundles;
    const auto manifest = LoadReleaseManifestFile(fileSystem, {}, cdn.ManifestPath(manifestUrl));
    if (!manifest) return bundles;
    for (const BundleHeader* header : (*manifest)->GetBundles()) {
        if (!fileSystem.PathExists(cdn.BundlePath(header->id())).ValueOr(false)) continue;
        ManifestDescription::Bundle& bundle = bundles.emplace_back();
        bundle.id = header->id();
        for (const ChunkHeader* chunk : *header->chunks()) {
            bundle.chunks.push_back({chunk->id(), chunk->uncompressed_size(), chunk->compressed_size()});
        }
    }
    return bundles;
}

// The distinct chunks of a release, in the order in which its files first use them.
class ReleaseChunks {
public:
    explicit ReleaseChunks(std::span<const CutFile> files) {
        for (const CutFile& file : files) {
            for (const SourceChunk& chunk : file.chunks) {
                if (unplaced_.try_emplace(chunk.id, chunks_.size()).second) chunks_.push_back(chunk);
            }
        }
    }

    // Keeps the bundles that hold a chunk which no earlier one has.
    void Place(Bundles bundles) {
        for (ManifestDescription::Bundle& bundle : bundles) {
            size_t firstUse = chunks_.size();
            for (const BundleChunkEntry& entry : bundle.chunks) {
                if (const auto chunk = unplaced_.extract(entry.id)) firstUse = std::min(firstUse, chunk.mapped());
            }
            if (firstUse < chunks_.size()) bundlesByFirstUse_[firstUse] = std::move(bundle);
        }
    }

    // In their order, which lets an install fetch long runs of a bundle.
    std::vector<SourceChunk> Unplaced() const {
        std::vector<SourceChunk> chunks = chunks_;
        std::erase_if(chunks, [&](const SourceChunk& chunk) { return !unplaced_.contains(chunk.id); });
        return chunks;
    }

    // An install fetches bundles as the manifest lists them, so they come in the order in which it needs them.
    Bundles TakeBundles() {
        Bundles bundles;
        for (auto& [firstUse, bundle] : bundlesByFirstUse_) bundles.push_back(std::move(bundle));
        return bundles;
    }

private:
    std::vector<SourceChunk> chunks_;
    std::unordered_map<uint64_t, size_t> unplaced_;  // positions in chunks_, by ID
    std::map<size_t, ManifestDescription::Bundle> bundlesByFirstUse_;
};

}  // namespace

Maybe<void> CheckPublishOptions(const PublishOptions& options) {
    TARN_TRY(ValidateChunkingParameters(options.chunking));
    if (!IsSafePathComponent(options.patchline)) {
        return MakeFailure(FailureCode::InvalidArgument, "Invalid patchline {patchline}", options.patchline);
    }
    // The longest name that the patchline gives is that of its record while it is written, which the CDN folder
    // holds on this system and on any other that it is copied to.
    const std::string recordName = CdnFolder::UnfinishedPath(CdnFolder::RecordName(options.patchline));
    const ReleaseEntry record = {.name = recordName};
    if (std::vector<Failure> faults = FindReleasePathFaults({&record, 1}, 1); !faults.empty()) {
        return AddFailureContext(faults.front().WithCode(FailureCode::InvalidArgument), "Invalid patchline {patchline}",
                                 options.patchline);
    }
    return CdnFolder::CheckBaseUrl(options.baseUrl);
}

Maybe<void> CheckReleaseRecord(PatchFileSystem& fileSystem, const PublishOptions& options) {
    TARN_TRY(LoadRecord(fileSystem, CdnFolder(fileSystem, options.cdnDirectory), options.patchline));
    return kSuccess;
}

Maybe<void> CheckCdnOutsideTree(const std::string& tree, const std::string& cdnDirectory) {
    const std::filesystem::path treePath = ResolvedPath(tree);
    const std::filesystem::path cdnPath = ResolvedPath(cdnDirectory);
    if (LiesWithin(cdnPath, treePath)) {
        return MakeFailure(FailureCode::InvalidArgument,
                           "The CDN folder {cdn} is TREE {tree} or lies inside it, so the release would hold the "
                           "CDN's own files: give a CDN folder outside TREE",
                           cdnDirectory, tree);
    }
    if (LiesWithin(treePath, cdnPath)) {
        return MakeFailure(FailureCode::InvalidArgument,
                           "TREE {tree} lies inside the CDN folder {cdn}, so the release would hold the CDN's own "
                           "files: give a TREE outside the CDN folder",
                           tree, cdnDirectory);
    }
    return kSuccess;
}

Maybe<InstallLock> LockCdnFolder(PatchFileSystem& fileSystem, const std::string& cdnDirectory,
                                 const std::function<void()>& onWait) {
    TARN_TRY(fileSystem.CreateDirectories(cdnDirectory), "Error creating {path}", cdnDirectory);
    const std::string path = CdnFolder(fileSystem, cdnDirectory).LockPath();
    for (bool waited = false;; waited = true) {
        Maybe<InstallLock> lock = InstallLock::Take(path);
        if (lock || lock.GetFailure().Message() != kInstallLockedText.c_str()) return lock;
        if (!waited && onWait) onWait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Maybe<ManifestDescription> BuildRelease(PatchFileSystem& fileSystem, const ReleaseSource& source,
                                        const PublishOptions& options) {
    TARN_TRY(CheckPublishOptions(options));
    TARN_TRY(CheckReleasePaths(source));
    const CdnFolder cdn(fileSystem, options.cdnDirectory);
    TARN_ASSIGN(const ReleaseRecord record, LoadRecord(fileSystem, cdn, options.patchline));
    TARN_ASSIGN(const std::vector<CutFile> files, CutFiles(fileSystem, source, options.chunking));
    TARN_ASSIGN(ManifestDescription description, DescribeRelease(files, source.directories, options.chunking));

    ReleaseChunks chunks(files);
    for (const Component component : {Component::Game, Component::Client}) {
        chunks.Place(FindReusableBundles(fileSystem, cdn, record.GetManifestUrl(component)));
    }
    TARN_ASSIGN(Bundles written, WriteBundles(fileSystem, chunks.Unplaced(), options));
    chunks.Place(std::move(written));
    description.bundles = chunks.TakeBundles();
    return description;
}

Maybe<PublishedRelease> PublishRelease(PatchFileSystem& fileSystem, const ManifestDescription& description,
                                       const PublishOptions& options) {
    const std::string body = EncodeManifestBody(description);
    if (body.size() > ManifestParseOptions().maxUncompressedSize) {
        return MakeFailure(FailureCode::InvalidArgument, "No install would load a manifest of {size} bytes",
                           body.size());
    }
    TARN_ASSIGN(const ManifestFile manifest, PackManifestFile(body, options.key));

    const CdnFolder cdn(fileSystem, options.cdnDirectory);
    const std::string url = CdnFolder::ManifestUrl(options.baseUrl, manifest.id);
    TARN_ASSIGN(ReleaseRecord record, LoadRecord(fileSystem, cdn, options.patchline));
    record.Advance(options.component, url);
    TARN_TRY(cdn.Write(cdn.ManifestPath(url), manifest.bytes));
    TARN_TRY(cdn.Write(cdn.RecordPath(options.patchline), record.ToJson()));
    return PublishedRelease{manifest.id, record.GetVersion(), cdn.ManifestPath(url), url};
}

}  // namespace Tarn::Publish
