#include "data/Sha256.h"

// The EVP functions that replace these allocate on every call and don't expose the compression function.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace Tarn {
namespace {

constexpr size_t kDigestSize = SHA256_DIGEST_LENGTH;
using Block = std::array<unsigned char, SHA256_CBLOCK>;

// HMAC-SHA256 with both padded key blocks hashed in advance.
class Hmac {
public:
    explicit Hmac(std::string_view key) {
        Block padded = {};
        if (key.size() > padded.size()) {
            std::ranges::copy(Sha256(key), padded.begin());
        } else {
            std::ranges::copy(key, padded.begin());
        }
        inner_ = StateAfter(padded, 0x36);
        outer_ = StateAfter(padded, 0x5C);
    }

    // The MAC of the salt and a block number, padded so that it is the final block of the next hash as it stands.
    Block First(std::string_view salt, uint32_t blockNumber) const {
        const uint32_t bigEndianNumber = ByteSwap32(blockNumber);
        constexpr uint64_t kBigEndianBitCount = ByteSwap64(8 * (sizeof(Block) + kDigestSize));

        Block block = {};
        block[kDigestSize] = 0x80;
        std::memcpy(block.data() + block.size() - sizeof kBigEndianBitCount, &kBigEndianBitCount,
                    sizeof kBigEndianBitCount);
        SHA256_CTX state = inner_;
        SHA256_Update(&state, salt.data(), salt.size());
        SHA256_Update(&state, &bigEndianNumber, sizeof bigEndianNumber);
        SHA256_Final(block.data(), &state);
        Compress(outer_, block);
        return block;
    }

    // Replaces the block's digest with the MAC of that digest, in two compressions.
    void Next(Block& block) const {
        Compress(inner_, block);
        Compress(outer_, block);
    }

private:
    static SHA256_CTX StateAfter(Block key, unsigned char pad) {
        for (unsigned char& byte : key) byte ^= pad;
        SHA256_CTX state;
        SHA256_Init(&state);
        SHA256_Update(&state, key.data(), key.size());
        return state;
    }

    static void Compress(const SHA256_CTX& start, Block& block) {
        SHA256_CTX state;
        std::memcpy(state.h, start.h, sizeof state.h);  // the compression function uses nothing else
        SHA256_Transform(&state, block.data());
        for (SHA_LONG& word : state.h) word = ByteSwap32(word);
        std::memcpy(block.data(), state.h, kDigestSize);
    }

    SHA256_CTX inner_;
    SHA256_CTX outer_;
};

}  // namespace

Sha256Digest Sha256(std::string_view data) {
    SHA256_CTX state;
    SHA256_Init(&state);
    SHA256_Update(&state, data.data(), data.size());
    Sha256Digest digest;
    SHA256_Final(reinterpret_cast<unsigned char*>(digest.data()), &state);
    return digest;
}

void Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int32_t iterations, std::span<char> output) {
    const Hmac hmac(password);
    for (uint32_t blockNumber = 1; !output.empty(); ++blockNumber) {
        Block mac = hmac.First(salt, blockNumber);
        Block sum = mac;
        for (int32_t iteration = 1; iteration < iterations; ++iteration) {
            hmac.Next(mac);
            for (size_t i = 0; i < kDigestSize; ++i) sum[i] ^= mac[i];
        }
        const size_t size = std::min(kDigestSize, output.size());
        std::memcpy(output.data(), sum.data(), size);
        output = output.subspan(size);
    }
}

}  // namespace Tarn
