// X.509 certificates and keys as shared, read-only OpenSSL objects. Any thread may call these functions.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string_view>
#include <vector>

namespace Tarn {

using Certificate = std::shared_ptr<X509>;
using CertificateList = std::vector<Certificate>;
using PrivateKey = std::shared_ptr<EVP_PKEY>;

// Null when the bytes are no certificate. Nothing is left in OpenSSL's error queue.
Certificate ReadDerCertificate(std::string_view der);

// The certificates of a PEM text, in order. Unreadable entries are skipped.
CertificateList ReadPemCertificates(std::string_view pem);

// The authorities of the QEL_CA_BUNDLE setting. They are parsed on the first call and shared from then on.
const CertificateList& LoadBuiltinCaCertificates();

// The authorities that the operating system trusts, read anew; none when its store doesn't open.
CertificateList LoadSystemRootCertificates();

}  // namespace Tarn
