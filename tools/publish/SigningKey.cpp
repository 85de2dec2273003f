#include "tools/publish/SigningKey.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <optional>
#include <string>

namespace Tarn::Publish {
namespace {

constexpr const char* kKeyNeeded = "--key needs an RSA private key in PEM, without a passphrase";

// What the PEM blocks hold in place of a private key that can be read, or nothing when none of them tells.
std::optional<std::string> DescribeOtherPem(std::string_view pem) {
    const Owned<BIO, BIO_free> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long size = 0;
        if (PEM_read_bio(input.get(), &name, &header, &data, &size) != 1) break;
        const std::string_view label = name, headers = header;
        const bool encrypted = label == "ENCRYPTED PRIVATE KEY" ||
                               (label.ends_with("PRIVATE KEY") && headers.find("ENCRYPTED") != headers.npos);
        const bool isPublic = label == "PUBLIC KEY" || label == "RSA PUBLIC KEY";
        const bool isCertificate =
            label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE";
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (encrypted) return "It is a private key encrypted with a passphrase";
        if (isPublic) return "It is a public key";
        if (isCertificate) return "It is a certificate";
    }
    return std::nullopt;
}

}  // namespace

Maybe<SigningKey> SigningKey::FromPem(std::string_view pem) {
    InitializeOpenSsl();
    const Owned<BIO, BIO_free> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    char noPassphrase[] = "";  // keeps OpenSSL from asking for one
    EvpPkeyPtr key(PEM_read_bio_PrivateKey(input.get(), nullptr, nullptr, noPassphrase));
    if (!key) {
        // OpenSSL's codes say only that no private key was read, not what was there instead.
        if (const std::optional<std::string> other = DescribeOtherPem(pem)) {
            ERR_clear_error();
            return MakeFailure(FailureCode::InvalidArgument, "{kind}, and {needed}", *other, kKeyNeeded);
        }
        return OpenSslErrorText();
    }
    if (!EVP_PKEY_is_a(key.get(), "RSA")) {
        return MakeFailure(FailureCode::InvalidArgument,
                           "It is an {type} key, and manifests are signed with an RSA private key",
                           EVP_PKEY_get0_type_name(key.get()));
    }
    return SigningKey(std::move(key));
}

Maybe<SigningKey> SigningKey::Generate(uint32_t bits) {
    InitializeOpenSsl();
    EvpPkeyPtr key(EVP_RSA_gen(bits));
    if (!key) return OpenSslErrorText();
    return SigningKey(std::move(key));
}

bool SigningKey::Matches(EVP_PKEY* publicKey) const { return EVP_PKEY_eq(key_.get(), publicKey) == 1; }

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

std::string KeyFingerprint(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    if (size <= 0) return "SHA256:?";
    std::array<unsigned char, 32> digest{};
    const int hashed = EVP_Digest(der, static_cast<size_t>(size), digest.data(), nullptr, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    if (hashed != 1) return "SHA256:?";
    std::string fingerprint = "SHA256:";
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (const unsigned char byte : digest) {
        fingerprint.push_back(kDigits[byte >> 4]);
        fingerprint.push_back(kDigits[byte & 0xF]);
    }
    return fingerprint;
}

}  // namespace Tarn::Publish
