#pragma once

#include <string>
#include <string_view>

#include "core/Maybe.h"
#include "data/OpenSsl.h"

namespace Tarn::Publish {

// The private RSA key that signs manifests. Any thread may use it.
class SigningKey {
public:
    // Fails for anything but an unencrypted RSA private key.
    static Maybe<SigningKey> FromPem(std::string_view pem);
    // A new key that exists in memory only.
    static Maybe<SigningKey> Generate(uint32_t bits);

    // RSASSA-PKCS1-v1_5 over SHA-256.
    Maybe<std::string> Sign(std::string_view data) const;

    // Serves as the public key of ManifestParseOptions too.
    EVP_PKEY* Get() const { return key_.get(); }

private:
    explicit SigningKey(EvpPkeyPtr key) : key_(std::move(key)) {}

    EvpPkeyPtr key_;
};

}  // namespace Tarn::Publish
