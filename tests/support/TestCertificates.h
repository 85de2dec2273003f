#pragma once

#include <string>

#include "download/Certificates.h"

namespace Tarn::Testing {

// A certificate with its key, generated for this run.
struct TestIdentity {
    Certificate certificate;
    PrivateKey key;

    std::string CertificatePem() const;
    std::string KeyPem() const;
};

// A new self-signed authority, which nobody trusts yet.
TestIdentity MakeAuthority(const std::string& name);
// Valid for localhost, 127.0.0.1, ::1, cdn.test and *.cdn.test, as a server or as a client.
TestIdentity IssueCertificate(const TestIdentity& authority, const std::string& name);

// The authority behind both test servers. To trust them: options.caCertificates = {TestAuthority().certificate};
const TestIdentity& TestAuthority();
const TestIdentity& TestServerIdentity();

}  // namespace Tarn::Testing
