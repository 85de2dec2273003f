// Writes release manifests. It checks nothing, so it can also write those that a reader must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Maybe.h"
#include "data/Bundle.h"
#include "tools/publish/SigningKey.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn::Publish {

// A manifest's body as plain values; ManifestBody.fbs explains the fields. Empty strings and lists are left out.
struct ManifestDescription {
    struct Bundle {
        uint64_t id = 0;
        std::vector<BundleChunkEntry> chunks;
    };
    struct Tag {
        uint8_t id = 0;
        std::string name;
    };
    struct File {
        uint64_t id = 0;
        uint64_t directoryId = 0;
        uint64_t size = 0;
        std::string name;
        uint64_t tags = 0;
        bool exactTags = false;
        uint8_t level = 0;
        std::vector<uint64_t> chunkIds;
        bool executable = false;
        std::string symlink;
        uint16_t keyId = 0;
        uint16_t parameterSetId = 0;
        uint8_t format = kPlainFormat;
    };
    struct Directory {
        uint64_t id = 0;
        uint64_t parentId = 0;
        std::string name;
    };
    struct Key {
        uint16_t id = 0;
        std::string data;
    };
    struct ParameterSet {
        uint16_t id = 0;
        ChunkingParameters parameters;
    };

    std::vector<Bundle> bundles;
    std::vector<Tag> tags;
    std::vector<File> files;
    std::vector<Directory> directories;
    std::vector<Key> keys;
    std::vector<ParameterSet> parameterSets;
};

struct ManifestFile {
    uint64_t id = 0;
    std::string bytes;
};

// The FlatBuffers buffer; the same description always gives the same bytes.
std::string EncodeManifestBody(const ManifestDescription& description);

// Compresses a body, puts the header in front and, given a key, signs the whole.
Maybe<ManifestFile> PackManifestFile(std::string_view body, const SigningKey* key);

}  // namespace Tarn::Publish
