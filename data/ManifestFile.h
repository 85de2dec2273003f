// Entry header.
// A manifest file, little-endian:
//
//    0  4  "TMAN"
//    4  1  major version, 0 or 2
//    5  1  minor version
//    6  1  reserved
//    7  1  nonzero when signed
//    8  4  offset of the body
//   12  4  size of the body
//   16  8  manifest ID: XXH64 of the decompressed body
//   24  4  size of the decompressed body
//   ..     the body: one zstd frame holding a FlatBuffers buffer (ManifestBody.fbs)
//   ..     when signed, up to the end: a SHA-256 signature of everything before it
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/Bytes.h"
#include "core/Maybe.h"

namespace Tarn {

inline constexpr std::string_view kManifestMagic = "TMAN";
inline constexpr uint32_t kManifestHeaderSize = 28;
inline constexpr uint8_t kManifestMajorVersion = 2;

struct ManifestHeader {
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
    bool isSigned = false;
    uint32_t bodyOffset = 0;
    uint32_t bodySize = 0;
    uint64_t manifestId = 0;
    uint32_t uncompressedSize = 0;
};

struct ManifestParseOptions {
    EVP_PKEY* publicKey = nullptr;             // not owned; without one, no signature is examined
    uint64_t maxUncompressedSize = 64 * kMiB;  // 0 for no bound
    uint32_t maxDepth = 64;                    // of nested tables
    uint32_t maxTables = 4'000'000'000;
    // Trusts the publisher for IDs being unique and sizes being plausible. What keeps readers in bounds and paths
    // inside the install is checked all the same.
    bool skipBodyVerification = false;
};

struct UnpackedManifest {
    ManifestHeader header;
    std::unique_ptr<uint8_t[]> body;  // header.uncompressedSize bytes that hash to header.manifestId
};

// Checks the header and the signature and decompresses the body. Fails with CorruptData.
Maybe<UnpackedManifest> UnpackManifestFile(const ManifestParseOptions& options, std::string_view file);

}  // namespace Tarn
