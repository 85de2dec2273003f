#include "tools/publish/Publisher.h"

#include <algorithm>
#include <unordered_set>

#include "TarnPatching/Data/fs/Path.h"
#include "TarnPatching/Data/release/ReleaseManifest.h"
#include "tools/publish/BundleWriter.h"
#include "tools/publish/CdnFolder.h"
#include "tools/publish/FileCutter.h"
#include "tools/publish/ReleaseDescription.h"
#include "tools/publish/ReleaseRecord.h"

namespace Tarn::Publish {
namespace {

using Bundles = std::vector<ManifestDescription::Bundle>;

Maybe<ReleaseRecord> LoadRecord(PatchFileSystem& fs, const CdnFolder& cdn, const std::string& patchline) {
    if (!IsSafePathComponent(patchline)) {
        return MakeFailure(FailureCode::InvalidArgument, "Invalid patchline {patchline}", patchline);
    }
    return ReleaseRecord::Load(fs, cdn.RecordPath(patchline));
}

// The bundles of a release that are still on the CDN. A release that cannot be read offers none, so that a new one
// can always take its place.
Bundles FindReusableBundles(PatchFileSystem& fs, const CdnFolder& cdn, const std::string& manifestUrl) {
    Bundles bundles;
    const auto manifest = LoadReleaseManifestFile(fs, {}, cdn.ManifestPath(manifestUrl));
    if (!manifest) return bundles;
    for (const BundleHeader* header : (*manifest)->GetBundles()) {
        if (!fs.PathExists(cdn.BundlePath(header->id())).ValueOr(false)) continue;
        ManifestDescription::Bundle& bundle = bundles.emplace_back();
        bundle.id = header->id();
        for (const ChunkHeader* chunk : *header->chunks()) {
            bundle.chunks.push_back({chunk->id(), chunk->uncompressed_size(), chunk->compressed_size()});
        }
    }
    return bundles;
}

// The chunks of a release that no bundle holds yet.
class MissingChunks {
public:
    explicit MissingChunks(std::span<const CutFile> files) {
        for (const CutFile& file : files) {
            for (const SourceChunk& chunk : file.chunks) {
                if (ids_.insert(chunk.id).second) chunks_.push_back(chunk);
            }
        }
    }

    // Returns whether the bundle holds any of them.
    bool TakeFrom(const ManifestDescription::Bundle& bundle) {
        const size_t before = ids_.size();
        for (const BundleChunkEntry& chunk : bundle.chunks) ids_.erase(chunk.id);
        return ids_.size() < before;
    }

    // In file order, which lets an install fetch long runs of a bundle.
    std::span<const SourceChunk> Remaining() {
        std::erase_if(chunks_, [&](const SourceChunk& chunk) { return !ids_.contains(chunk.id); });
        return chunks_;
    }

private:
    std::unordered_set<uint64_t> ids_;
    std::vector<SourceChunk> chunks_;
};

}  // namespace

Maybe<ManifestDescription> BuildRelease(PatchFileSystem& fs, const ReleaseSource& source,
                                        const PublishOptions& options) {
    TARN_TRY(ValidateChunkingParameters(options.chunking));
    const CdnFolder cdn(fs, options.cdnDirectory);
    TARN_ASSIGN(const ReleaseRecord record, LoadRecord(fs, cdn, options.patchline));
    TARN_ASSIGN(const std::vector<CutFile> files, CutFiles(fs, source, options.chunking));
    TARN_ASSIGN(ManifestDescription description, DescribeRelease(files, source.directories, options.chunking));

    MissingChunks missing(files);
    for (const Component component : {Component::Game, Component::Client}) {
        for (ManifestDescription::Bundle& bundle : FindReusableBundles(fs, cdn, record.GetManifestUrl(component))) {
            if (missing.TakeFrom(bundle)) description.bundles.push_back(std::move(bundle));
        }
    }
    TARN_ASSIGN(Bundles written, WriteBundles(fs, missing.Remaining(), options));
    std::ranges::move(written, std::back_inserter(description.bundles));
    return description;
}

Maybe<PublishedRelease> PublishRelease(PatchFileSystem& fs, const ManifestDescription& description,
                                       const PublishOptions& options) {
    const std::string body = EncodeManifestBody(description);
    if (body.size() > ManifestParseOptions().maxUncompressedSize) {
        return MakeFailure(FailureCode::InvalidArgument, "No install would load a manifest of {size} bytes",
                           body.size());
    }
    TARN_ASSIGN(const ManifestFile manifest, PackManifestFile(body, options.key));

    const CdnFolder cdn(fs, options.cdnDirectory);
    const std::string url = CdnFolder::ManifestUrl(options.baseUrl, manifest.id);
    TARN_ASSIGN(ReleaseRecord record, LoadRecord(fs, cdn, options.patchline));
    record.Advance(options.component, url);
    TARN_TRY(cdn.Write(cdn.ManifestPath(url), manifest.bytes));
    TARN_TRY(cdn.Write(cdn.RecordPath(options.patchline), record.ToJson()));
    return PublishedRelease{manifest.id, record.GetVersion(), cdn.ManifestPath(url), url};
}

}  // namespace Tarn::Publish
