/*
 * Turns a ManifestDescription into the FlatBuffers body of a manifest, and a body into the
 * finished file. BodyEncoder works from the leaves up: Encode calls Tables for each list, Tables
 * calls the Table overload for each item, and that one uses Text, Scalars or Tables for what lies
 * below it, all in one shared builder_. PackManifestFile then compresses the body, hashes it for
 * the release ID and, given a key, appends a signature.
 */
#include "tools/publish/ManifestWriter.h"

#include <xxhash.h>

#include "data/ManifestFile.h"
#include "generated/ManifestBody_generated.h"
#include "tools/publish/Compressor.h"

namespace Tarn::Publish {
namespace {

using Description = ManifestDescription;
using flatbuffers::Offset;
using flatbuffers::Vector;

// Each value is added in a statement of its own: the order of a call's arguments is up to the compiler, and the same
// description must give the same release ID everywhere.
class BodyEncoder {
public:
    std::string Encode(const Description& description) {
        // The order of these calls shapes the buffer and with it the release ID, so swapping two
        // of them could give an unchanged release a new ID.
        const auto bundles = Tables<BundleHeader>(description.bundles);
        const auto tags = Tables<TagHeader>(description.tags);
        const auto files = Tables<FileHeader>(description.files);
        const auto directories = Tables<DirectoryHeader>(description.directories);
        const auto keys = Tables<KeyHeader>(description.keys);
        const auto parameterSets = Tables<ChunkingParameterSetHeader>(description.parameterSets);
        builder_.Finish(CreateManifestBody(builder_, bundles, tags, files, directories, keys, parameterSets));
        return {reinterpret_cast<const char*>(builder_.GetBufferPointer()), builder_.GetSize()};
    }

private:
    // The builder fills its buffer from the back, so going backwards leaves the tables in list order. Readers may
    // rely on that order to find a chunk's bundle.
    template <class Header, class Item>
    Offset<Vector<Offset<Header>>> Tables(const std::vector<Item>& items) {
        // A zero offset leaves the field out of the parent table, so readers see an empty list as
        // an absent one.
        if (items.empty()) return 0;
        std::vector<Offset<Header>> tables(items.size());
        for (size_t i = items.size(); i-- > 0;) tables[i] = Table(items[i]);
        return builder_.CreateVector(tables);
    }

    template <class Scalar>
    Offset<Vector<Scalar>> Scalars(const std::vector<Scalar>& values) {
        return values.empty() ? 0 : builder_.CreateVector(values);
    }

    Offset<flatbuffers::String> Text(const std::string& text) { return text.empty() ? 0 : builder_.CreateString(text); }

    // The schema takes the compressed size first, the reverse of the order in which Publisher.cpp
    // fills a BundleChunkEntry.
    Offset<ChunkHeader> Table(const BundleChunkEntry& chunk) {
        return CreateChunkHeader(builder_, chunk.id, chunk.compressedSize, chunk.uncompressedSize);
    }

    Offset<BundleHeader> Table(const Description::Bundle& bundle) {
        // The chunk tables are finished before CreateBundleHeader starts its own, as FlatBuffers
        // cannot build one table inside another.
        return CreateBundleHeader(builder_, bundle.id, Tables<ChunkHeader>(bundle.chunks));
    }

    Offset<TagHeader> Table(const Description::Tag& tag) { return CreateTagHeader(builder_, tag.id, Text(tag.name)); }

    Offset<FileHeader> Table(const Description::File& file) {
        const auto name = Text(file.name);
        const auto chunkIds = Scalars(file.chunkIds);
        const auto symlink = Text(file.symlink);
        return CreateFileHeader(builder_, file.id, file.directoryId, file.size, name, file.tags, file.exactTags,
                                file.level, chunkIds, file.executable, symlink, file.keyId, file.parameterSetId,
                                file.format);
    }

    Offset<DirectoryHeader> Table(const Description::Directory& directory) {
        return CreateDirectoryHeader(builder_, directory.id, directory.parentId, Text(directory.name));
    }

    Offset<KeyHeader> Table(const Description::Key& key) {
        return CreateKeyHeader(builder_, key.id, Scalars(std::vector<uint8_t>(key.data.begin(), key.data.end())));
    }

    Offset<ChunkingParameterSetHeader> Table(const Description::ParameterSet& set) {
        // Bound by position, so this relies on ChunkingParameters declaring its members in this
        // order.
        const auto [version, minimum, average, maximum] = set.parameters;
        return CreateChunkingParameterSetHeader(builder_, set.id, version, minimum, average, maximum);
    }

    flatbuffers::FlatBufferBuilder builder_;
};

}  // namespace

std::string EncodeManifestBody(const ManifestDescription& description) { return BodyEncoder().Encode(description); }

Maybe<ManifestFile> PackManifestFile(std::string_view body, const SigningKey* key) {
    TARN_ASSIGN(const std::string compressed, Compressor().Compress(body));
    // Taken from the uncompressed body, so neither the compression level nor the signing key
    // changes the ID.
    const uint64_t id = XXH64(body.data(), body.size(), 0);

    std::string bytes(kManifestMagic);
    // The last of these four bytes is 1 when a signature follows and 0 when none does.
    bytes += {kManifestMajorVersion, 0, 0, key != nullptr};
    AppendLittleEndian(bytes, kManifestHeaderSize);
    AppendLittleEndian(bytes, static_cast<uint32_t>(compressed.size()));
    AppendLittleEndian(bytes, id);
    AppendLittleEndian(bytes, static_cast<uint32_t>(body.size()));
    bytes += compressed;
    if (key) {
        // Covers the header and the compressed body, so nothing in bytes may change after this.
        // The compressed size in the header leaves the signature out.
        TARN_ASSIGN(const std::string signature, key->Sign(bytes), "Error signing manifest");
        bytes += signature;
    }
    return ManifestFile{id, std::move(bytes)};
}

}  // namespace Tarn::Publish
