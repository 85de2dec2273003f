// Entry header.
// A bundle file, little-endian:
//
//   the chunks' zstd frames, back to back from offset 0
//   one entry per chunk, in the same order    the footer
//      0  8  chunk ID                            0  8  bundle ID
//      8  4  uncompressed size                   8  4  number of entries
//     12  4  compressed size                    12  1  major version, at most 1
//                                               13  1  minor version
//                                               14  2  zero
//                                               16  4  "TBUN"
//
// These functions share no state, so any thread may call them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Maybe.h"
#include "data/PatchFileSystem.h"

namespace Tarn {

inline constexpr std::string_view kBundleExtension = ".bundle";
inline constexpr uint32_t kBundleEntrySize = 16;
inline constexpr uint32_t kBundleFooterSize = 20;

struct BundleChunkEntry {
    uint64_t id = 0;
    uint32_t uncompressedSize = 0;
    uint32_t compressedSize = 0;

    bool operator==(const BundleChunkEntry&) const = default;
};

// "0123456789ABCDEF.bundle"
std::string BundleFileName(uint64_t bundleId);

// The sum of the compressed sizes.
uint64_t BundleDataSize(std::span<const BundleChunkEntry> entries);

// Reads the chunk table at the end of a bundle file, in data order. A malformed file fails without a code.
Maybe<std::vector<BundleChunkEntry>> ReadBundleIndex(PatchFileSystem& fileSystem, FileHandle file, uint64_t size);

// Fetches chunks that lie back to back from an offset with one read, and returns the compressed bytes of each.
// A failure is the read's, with "Error reading from bundle" in front.
Maybe<std::vector<std::string>> ReadBundleChunks(PatchFileSystem& fileSystem, FileHandle file, uint64_t offset,
                                                 std::span<const BundleChunkEntry> entries);

// The whole file for these entries and as many compressed chunks. Fails with InvalidArgument when a chunk's length
// is not the compressed size of its entry.
Maybe<std::string> EncodeBundle(uint64_t bundleId, std::span<const BundleChunkEntry> entries,
                                std::span<const std::string> chunks);

}  // namespace Tarn
