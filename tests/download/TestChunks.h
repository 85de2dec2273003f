/*
 * Makes chunks of seeded random bytes with their ID and compressed form, and loads manifests built
 * from bundles of such chunks.
 */
#pragma once

#include <zstd.h>

#include "data/ChunkId.h"
#include "tests/support/TestCdn.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {

struct TestChunk {
    TestChunk(size_t size, uint64_t seed)
        : data(RandomBytes(size, seed)),
          id(ChunkIdHash(data, kTestChunking.version)),
          compressed(ZSTD_compressBound(size), '\0') {
        // The buffer starts at the largest size that compression may need and is cut to what it
        // took.
        compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), data.data(), size, 1));
    }

    BundleChunkEntry Entry() const {
        return {id, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(compressed.size())};
    }

    // Must stay declared before the ID, which is hashed from it during construction, as members
    // are initialized in declaration order.
    std::string data;
    uint64_t id;
    std::string compressed;
};

inline std::unique_ptr<ReleaseManifest> ManifestOfBundles(std::vector<Publish::ManifestDescription::Bundle> bundles,
                                                          uint8_t version = kTestChunking.version) {
    Publish::ManifestDescription description = EmptyManifestDescription();
    description.bundles = std::move(bundles);
    // Replaces the version in the first parameter set only.
    description.parameterSets.at(0).parameters.version = version;
    return LoadTestManifest(description);
}

}  // namespace Tarn::Testing
