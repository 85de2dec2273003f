#include "tools/publish/Publisher.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "data/Path.h"
#include "data/ReleaseManifest.h"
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

Maybe<ManifestDescription> BuildRelease(PatchFileSystem& fileSystem, const ReleaseSource& source,
                                        const PublishOptions& options) {
    TARN_TRY(ValidateChunkingParameters(options.chunking));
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
