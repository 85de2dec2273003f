/*
 * Turns a chunk's bytes into a 64-bit ID with the digest that the hash type selects, keeping only
 * the first 8 bytes of the result.
 */
#include "data/ChunkId.h"

#include <openssl/sha.h>

#include "data/OpenSsl.h"
#include "data/Sha256.h"

namespace Tarn {
namespace {

uint64_t Sha512Id(std::string_view data) {
    InitializeOpenSsl();
    unsigned char digest[SHA512_DIGEST_LENGTH] = {};
    SHA512(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return LoadLittleEndian<uint64_t>(digest);
}

// The iterations run over the digest and not the data, so their cost does not grow with the chunk.
uint64_t StretchedSha256Id(std::string_view data) {
    constexpr int32_t kIterations = 32;
    const Sha256Digest digest = Sha256(data);
    char id[sizeof(uint64_t)];
    Pbkdf2HmacSha256({digest.data(), digest.size()}, "", kIterations, id);
    return LoadLittleEndian<uint64_t>(id);
}

}  // namespace

uint64_t ChunkIdHash(std::string_view data, uint8_t hashType) {
    switch (hashType) {
        case 1:
            return Sha512Id(data);
        case 2:
            return LoadLittleEndian<uint64_t>(Sha256(data).data());
        case 3:
            return StretchedSha256Id(data);
        default:
            return 0;
    }
}

}  // namespace Tarn
