/*
 * Reads X.509 certificates from DER or PEM bytes into shared pointers that free them with the last
 * owner. Both public readers initialize OpenSSL first, and both end in Adopt, which turns a failed
 * read into null.
 */
#include "download/Certificates.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "core/Ownership.h"
#include "data/OpenSsl.h"
#include "generated/kBuiltinCaBundle.h"

namespace Tarn {
namespace {

// Takes what one of OpenSSL's readers returned.
Certificate Adopt(X509* certificate) {
    if (certificate) return Certificate(certificate, X509_free);
    // The queue belongs to the thread, and an error left in it could be taken for the failure of a
    // later OpenSSL call.
    ERR_clear_error();
    return nullptr;
}

Certificate ReadPemCertificate(std::string_view pem) {
    const Owned<BIO, BIO_free> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Adopt(input ? PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr) : nullptr);
}

}  // namespace

Certificate ReadDerCertificate(std::string_view der) {
    InitializeOpenSsl();
    // d2i_X509 moves the pointer that it is given, hence a variable of its own.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    return Adopt(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
}

CertificateList ReadPemCertificates(std::string_view pem) {
    InitializeOpenSsl();
    constexpr std::string_view kOpening = "-----BEGIN CERTIFICATE-----";
    CertificateList certificates;
    // Each entry is read apart, so that one without an end doesn't take the next with it.
    for (size_t start = pem.find(kOpening); start != std::string_view::npos;) {
        const size_t next = pem.find(kOpening, start + kOpening.size());
        // For the last entry next is npos, and substr cuts the oversized length to the end of the
        // text.
        if (Certificate certificate = ReadPemCertificate(pem.substr(start, next - start))) {
            certificates.push_back(std::move(certificate));
        }
        start = next;
    }
    return certificates;
}

const CertificateList& LoadBuiltinCaCertificates() {
    // The language runs this initialization once, even when several threads arrive together.
    static const CertificateList certificates = ReadPemCertificates(kBuiltinCaBundle);
    return certificates;
}

}  // namespace Tarn
