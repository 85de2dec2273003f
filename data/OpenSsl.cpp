/*
 * Wraps OpenSSL's start-up, its error queue and the decoding of public keys; reading errors or a
 * key starts the library first.
 */
#include "data/OpenSsl.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace Tarn {

void InitializeOpenSsl() {
    [[maybe_unused]] static const int kInitialized = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

Failure OpenSslErrorText() {
    InitializeOpenSsl();
    // Peeking leaves the first error in the queue, so the loop below still includes its text.
    const auto firstCode = static_cast<FailureCode>(ERR_peek_error());
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char line[1024];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += '|';
        text += line;
    }
    if (text.empty()) return Failure("unknown error");
    return Failure::FromText(std::move(text)).WithCode(firstCode);
}

void FreeEvpPkey(EVP_PKEY* key) { EVP_PKEY_free(key); }

EvpPkeyPtr ReadDerPublicKey(std::string_view der) {
    InitializeOpenSsl();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    const auto size = static_cast<long>(der.size());
    EvpPkeyPtr key;
    for (const int type : {EVP_PKEY_RSA, EVP_PKEY_EC, EVP_PKEY_DSA}) {
        // Decoding advances the pointer that it is given, so each attempt starts from a fresh one.
        const unsigned char* position = bytes;
        // A bare EC point doesn't name its curve, so an EC key comes as a SubjectPublicKeyInfo.
        key.reset(type == EVP_PKEY_EC ? d2i_PUBKEY(nullptr, &position, size)
                                      : d2i_PublicKey(type, nullptr, &position, size));
        if (key) break;
    }
    // Failed attempts leave errors behind even when a later one succeeds, and the next
    // OpenSslErrorText on this thread would report them.
    ERR_clear_error();
    return key;
}

}  // namespace Tarn
