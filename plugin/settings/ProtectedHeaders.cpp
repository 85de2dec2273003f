#include "plugin/settings/ProtectedHeaders.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "core/Base64.h"
#include "data/OpenSsl.h"

namespace Tarn::Client::QelPatch {
namespace {

constexpr size_t kBlockSize = 16;
using HeaderKey = std::array<uint8_t, kBlockSize>;

HeaderKey BuildHeaderKey(const HeaderKeyMaterial& material) {
    HeaderKey key;
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(material.table[i] ^ (i == 0 ? material.seed : material.table[i - 1]));
    }
    return key;
}

// A wrong key gives random bytes, and a line break among them would end the header.
bool IsHeaderText(char c) { return c == '\t' || (c >= ' ' && c <= '~'); }

Maybe<std::string> DecryptValue(const std::string& encoded, const HeaderKeyMaterial& material) {
    if (material.table.size() < kBlockSize || material.initializationVector.size() != kBlockSize) {
        return Failure("This build has no header key");
    }
    InitializeOpenSsl();
    HeaderKey key = BuildHeaderKey(material);
    const ScopeExit wipeKey([&] { OPENSSL_cleanse(key.data(), key.size()); });

    std::string value = Base64Decode(encoded);
    auto* bytes = reinterpret_cast<uint8_t*>(value.data());
    const auto* vector = reinterpret_cast<const uint8_t*>(material.initializationVector.data());
    const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> cipher(EVP_CIPHER_CTX_new());
    int size = static_cast<int>(value.size());
    if (!cipher || !EVP_DecryptInit_ex(cipher.get(), EVP_aes_128_ctr(), nullptr, key.data(), vector) ||
        !EVP_DecryptUpdate(cipher.get(), bytes, &size, bytes, size)) {
        return OpenSslErrorText();
    }
    if (!std::ranges::all_of(value, IsHeaderText)) return Failure("It doesn't decrypt to a header value");
    return value;
}

}  // namespace

HttpHeaders DecryptHeaders(const std::map<std::string, std::string>& headers, const HeaderKeyMaterial& material,
                           const PatchLogger& logger) {
    HttpHeaders decrypted;
    for (const auto& [name, encoded] : headers) {
        if (Maybe<std::string> value = DecryptValue(encoded, material)) {
            decrypted.emplace_back(name, *std::move(value));
        } else {
            LogFailureWarning(logger, AddFailureContext(value.GetFailure(), "Dropping request header {name}", name));
        }
    }
    return decrypted;
}

}  // namespace Tarn::Client::QelPatch
