#include "tools/publish/SigningKey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace Tarn::Publish {

Maybe<SigningKey> SigningKey::FromPem(std::string_view pem) {
    InitializeOpenSsl();
    const Owned<BIO, BIO_free> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    char noPassphrase[] = "";  // keeps OpenSSL from asking for one
    EvpPkeyPtr key(PEM_read_bio_PrivateKey(input.get(), nullptr, nullptr, noPassphrase));
    if (!key) return OpenSslErrorText();
    if (!EVP_PKEY_is_a(key.get(), "RSA")) return Failure(FailureCode::InvalidArgument, "Not an RSA key");
    return SigningKey(std::move(key));
}

Maybe<SigningKey> SigningKey::Generate(uint32_t bits) {
    InitializeOpenSsl();
    EvpPkeyPtr key(EVP_RSA_gen(bits));
    if (!key) return OpenSslErrorText();
    return SigningKey(std::move(key));
}

Maybe<std::string> SigningKey::Sign(std::string_view data) const {
    size_t size = EVP_PKEY_get_size(key_.get());
    std::string signature(size, '\0');
    const Owned<EVP_MD_CTX, EVP_MD_CTX_free> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestSignInit(digest.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(digest.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        return OpenSslErrorText();
    }
    signature.resize(size);
    return signature;
}

}  // namespace Tarn::Publish
