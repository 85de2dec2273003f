#pragma once

#include <string>
#include <string_view>

#include "core/Maybe.h"
#include "data/OpenSsl.h"

namespace Tarn::Publish {

// The private RSA key that signs manifests. Any thread may use it.
class SigningKey {
public:
    // Fails for anything but an unencrypted RSA private key, saying what the text holds where it can tell: another
    // key, a public key, an encrypted private key or a certificate.
    static Maybe<SigningKey> FromPem(std::string_view pem);
    // A new key that exists in memory only.
    static Maybe<SigningKey> Generate(uint32_t bits);

    // RSASSA-PKCS1-v1_5 over SHA-256.
    Maybe<std::string> Sign(std::string_view data) const;

    // Serves as the public key of ManifestParseOptions too.
    EVP_PKEY* Get() const { return key_.get(); }

    // Whether a manifest that it signs passes the check of the public key.
    bool Matches(EVP_PKEY* publicKey) const;

private:
    explicit SigningKey(EvpPkeyPtr key) : key_(std::move(key)) {}

    EvpPkeyPtr key_;
};

// "SHA256:" and the hexadecimal SHA-256 of the public key's SubjectPublicKeyInfo, as
// `openssl pkey -pubout -outform DER -in KEY.pem | sha256sum` prints it for the key of KEY.pem.
std::string KeyFingerprint(EVP_PKEY* key);

}  // namespace Tarn::Publish
