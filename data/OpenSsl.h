// Entry header.
// What every user of OpenSSL needs. Any thread may call these.
#pragma once

#include <openssl/types.h>

#include <string_view>

#include "core/Failure.h"
#include "core/Ownership.h"

namespace Tarn {

// Call before any other use of OpenSSL, libcurl's included; only the first call does anything. It keeps OpenSSL from
// installing its exit hook, which would run after the host has unloaded the plug-in.
void InitializeOpenSsl();

// Empties the calling thread's error queue into a failure: the texts joined by "|", with the first error's number as
// its code. An empty queue gives "unknown error".
Failure OpenSslErrorText();

// Accepts null.
void FreeEvpPkey(EVP_PKEY* key);
using EvpPkeyPtr = Owned<EVP_PKEY, FreeEvpPkey>;

// Reads a bare RSA (PKCS #1) or DSA public key, or any key as a SubjectPublicKeyInfo. Null when it is none of them.
// The error queue is left empty.
EvpPkeyPtr ReadDerPublicKey(std::string_view der);

}  // namespace Tarn
