/*
 * Turns the bytes of a manifest file into its header and decompressed body. UnpackManifestFile
 * runs the steps in a fixed order: ReadHeader decodes the fields, CheckLayout compares them with
 * the file's size, VerifyManifestSignature runs if the caller gave a key, and DecompressBody
 * unpacks the body. Each step relies on the ones before it, and the first failure ends the run.
 * The content of the body is not looked at here beyond its hash.
 */
#include "data/ManifestFile.h"

#include <flatbuffers/base.h>
#include <openssl/evp.h>
#include <xxhash.h>
#include <zstd.h>

#include "data/OpenSsl.h"

namespace Tarn {
namespace {

constexpr FailureCode kCorrupt = FailureCode::CorruptData;

Maybe<ManifestHeader> ReadHeader(std::string_view file) {
    // Must come first, as the fields below are read at fixed positions.
    if (file.size() < kManifestHeaderSize) return Failure(kCorrupt, "Truncated manifest header");
    if (!file.starts_with(kManifestMagic)) return Failure(kCorrupt, "Invalid manifest header signature");
    const ManifestHeader header = {.majorVersion = static_cast<uint8_t>(file[4]),
                                   .minorVersion = static_cast<uint8_t>(file[5]),
                                   .isSigned = file[7] != 0,
                                   .bodyOffset = LoadLittleEndian<uint32_t>(&file[8]),
                                   .bodySize = LoadLittleEndian<uint32_t>(&file[12]),
                                   .manifestId = LoadLittleEndian<uint64_t>(&file[16]),
                                   .uncompressedSize = LoadLittleEndian<uint32_t>(&file[24])};
    // Major version 0 is accepted beside the current one.
    if (header.majorVersion != 0 && header.majorVersion != kManifestMajorVersion) {
        return MakeFailure(kCorrupt, "Unsupported manifest version {major}.{minor}", header.majorVersion,
                           header.minorVersion);
    }
    return header;
}

Maybe<void> CheckLayout(const ManifestHeader& header, uint64_t fileSize, uint64_t maxUncompressedSize) {
    // An offset past the end is refused here so that the subtractions below cannot wrap around.
    if (header.bodyOffset < kManifestHeaderSize || header.bodyOffset > fileSize) {
        return Failure(kCorrupt, "Invalid manifest body offset");
    }
    if (header.bodySize > fileSize - header.bodyOffset) return Failure(kCorrupt, "Truncated manifest body");
    // A caller's limit of 0 means none, but the FlatBuffers limit holds regardless. DecompressBody
    // allocates this size before it has unpacked anything, so it has to be bounded by now.
    if ((maxUncompressedSize != 0 && header.uncompressedSize > maxUncompressedSize) ||
        header.uncompressedSize >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        return MakeFailure(kCorrupt, "Manifest too large at {size} bytes", header.uncompressedSize);
    }
    // What follows the body can only be the signature, so the flag and the leftover bytes must
    // agree. In a file of 1000 bytes, a body of 850 at offset 100 leaves 50, which is valid only
    // if the header says signed.
    const bool endsWithBody = header.bodySize == fileSize - header.bodyOffset;
    if (!header.isSigned && !endsWithBody) return Failure(kCorrupt, "Trailing data after manifest body");
    if (header.isSigned && endsWithBody) return Failure(kCorrupt, "No signature data after manifest body");
    return kSuccess;
}

// The signature covers everything from the file's first byte to the end of the body, header
// included, and is itself all that remains. CheckLayout has made sure that both ranges lie in the
// file.
Maybe<void> VerifyManifestSignature(const ManifestHeader& header, std::string_view file, EVP_PKEY* publicKey) {
    // A caller that supplies a key accepts no unsigned manifest.
    if (!header.isSigned) return Failure(kCorrupt, "No manifest signature found");
    const std::string_view signedBytes = file.substr(0, size_t{header.bodyOffset} + header.bodySize);
    const std::string_view signature = file.substr(signedBytes.size());

    const Owned<EVP_MD_CTX, EVP_MD_CTX_free> digest(EVP_MD_CTX_new());
    // Tests the context first, since OpenSSL may fail to allocate it.
    if (!digest || EVP_DigestVerifyInit(digest.get(), nullptr, EVP_sha256(), nullptr, publicKey) != 1) {
        return MakeFailure(kCorrupt, "Error initializing signature verification: EVP_DigestVerifyInit returned {error}",
                           OpenSslErrorText().Message());
    }
    if (EVP_DigestVerifyUpdate(digest.get(), signedBytes.data(), signedBytes.size()) != 1) {
        return MakeFailure(kCorrupt, "Error performing signature verification: EVP_DigestVerifyUpdate returned {error}",
                           OpenSslErrorText().Message());
    }
    // OpenSSL returns 1 for a match and 0 for a signature that does not fit; other values mean
    // that the check itself failed.
    switch (EVP_DigestVerifyFinal(digest.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size())) {
        case 1:
            return kSuccess;
        case 0:
            return MakeFailure(kCorrupt,
                               "Invalid {size}-byte digital signature: EVP_DigestVerifyFinal returned {error}",
                               signature.size(), OpenSslErrorText().Message());
        default:
            return MakeFailure(kCorrupt,
                               "Error verifying {size}-byte manifest signature: EVP_DigestVerifyFinal returned {error}",
                               signature.size(), OpenSslErrorText().Message());
    }
}

Maybe<std::unique_ptr<uint8_t[]>> DecompressBody(const ManifestHeader& header, std::string_view file) {
    auto body = std::make_unique_for_overwrite<uint8_t[]>(header.uncompressedSize);
    const size_t size =
        ZSTD_decompress(body.get(), header.uncompressedSize, file.data() + header.bodyOffset, header.bodySize);
    // One comparison covers both kinds of failure: zstd's error codes are values near the top of
    // size_t, far above any size that CheckLayout lets through. It must precede the hash, because
    // a short result leaves the end of the buffer uninitialized.
    if (size != header.uncompressedSize) {
        return MakeFailure(kCorrupt, "Error decompressing manifest body: {error}",
                           ZSTD_isError(size) ? ZSTD_getErrorName(size) : "Shorter than its header says");
    }
    // The manifest ID is the XXH64 of the uncompressed body with seed 0, so it also reveals damage
    // to the body when no key is given.
    const uint64_t hash = XXH64(body.get(), size, 0);
    if (hash != header.manifestId) {
        return MakeFailure(kCorrupt, "Invalid manifest ID {actual@hex}: Expected {expected@hex}", header.manifestId,
                           hash);
    }
    return body;
}

}  // namespace

Maybe<UnpackedManifest> UnpackManifestFile(const ManifestParseOptions& options, std::string_view file) {
    TARN_ASSIGN(const ManifestHeader header, ReadHeader(file));
    TARN_TRY(CheckLayout(header, file.size(), options.maxUncompressedSize));
    // Done before decompression, so that with a key zstd only sees a body whose signature matched.
    if (options.publicKey) TARN_TRY(VerifyManifestSignature(header, file, options.publicKey));
    TARN_ASSIGN(auto body, DecompressBody(header, file));
    return UnpackedManifest{header, std::move(body)};
}

}  // namespace Tarn
