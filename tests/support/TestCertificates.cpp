/*
 * Generates P-256 keys and X.509 certificates in memory and writes them as PEM text. Authorities
 * and server certificates both come from MakeIdentity and differ in their issuer and in the one
 * extension they carry. The shared authority and server identity are made on first use and then
 * kept for the whole process. A failing OpenSSL call throws with OpenSSL's error text.
 */
#include "tests/support/TestCertificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <functional>
#include <stdexcept>

#include "data/OpenSsl.h"

namespace Tarn::Testing {
namespace {

constexpr long kDaySeconds = 24 * 60 * 60;

void Require(bool succeeded) {
    if (!succeeded) throw std::runtime_error(OpenSslErrorText().GetMessageText());
}

// Runs a PEM writer against a memory BIO. The BIO owns the text, so it is copied into the string
// before the BIO is freed on return.
std::string WritePem(const std::function<int(BIO*)>& write) {
    const Owned<BIO, BIO_free> output(BIO_new(BIO_s_mem()));
    Require(write(output.get()));
    char* text = nullptr;
    const long size = BIO_get_mem_data(output.get(), &text);
    return std::string(text, size);
}

// Without an issuer it signs itself.
TestIdentity MakeIdentity(const std::string& name, const TestIdentity* issuer, int extensionId, const char* extension) {
    // Gives each certificate of this process its own serial number, starting at 1, even when
    // several threads make them.
    static std::atomic<long> serial = 0;
    InitializeOpenSsl();
    const TestIdentity identity{Certificate(X509_new(), X509_free), PrivateKey(EVP_EC_gen("P-256"), EVP_PKEY_free)};
    // From here on a self-signed certificate takes the same path as an issued one, with its own
    // name and key as the issuer's.
    if (!issuer) issuer = &identity;

    X509* certificate = identity.certificate.get();
    Require(X509_set_version(certificate, X509_VERSION_3));
    Require(ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial));
    // Valid from a day ago until a day ahead, so a clock that is somewhat off doesn't matter.
    Require(X509_gmtime_adj(X509_getm_notBefore(certificate), -kDaySeconds));
    Require(X509_gmtime_adj(X509_getm_notAfter(certificate), kDaySeconds));
    Require(X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0));
    // Needs the subject set above: a self-signed certificate copies its own name here.
    Require(X509_set_issuer_name(certificate, X509_get_subject_name(issuer->certificate.get())));
    Require(X509_set_pubkey(certificate, identity.key.get()));
    const Owned<X509_EXTENSION, X509_EXTENSION_free> encoded(
        X509V3_EXT_conf_nid(nullptr, nullptr, extensionId, extension));
    Require(encoded && X509_add_ext(certificate, encoded.get(), -1));
    // The signature covers all the fields, so nothing may be changed after it.
    Require(X509_sign(certificate, issuer->key.get(), EVP_sha256()));
    return identity;
}

}  // namespace

std::string TestIdentity::CertificatePem() const {
    return WritePem([&](BIO* output) { return PEM_write_bio_X509(output, certificate.get()); });
}

std::string TestIdentity::KeyPem() const {
    return WritePem([&](BIO* output) {
        return PEM_write_bio_PrivateKey(output, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

TestIdentity MakeAuthority(const std::string& name) {
    return MakeIdentity(name, nullptr, NID_basic_constraints, "critical,CA:TRUE");
}

TestIdentity IssueCertificate(const TestIdentity& authority, const std::string& name) {
    return MakeIdentity(name, &authority, NID_subject_alt_name,
                        "DNS:localhost,DNS:cdn.test,DNS:*.cdn.test,IP:127.0.0.1,IP:::1");
}

const TestIdentity& TestAuthority() {
    static const TestIdentity authority = MakeAuthority("Test authority");
    return authority;
}

const TestIdentity& TestServerIdentity() {
    static const TestIdentity server = IssueCertificate(TestAuthority(), "Test server");
    return server;
}

}  // namespace Tarn::Testing
