/*
 * Parses the text of OpenSSL's default certificate file; one that can't be opened counts as empty.
 */
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

#include "download/Certificates.h"

namespace Tarn {

CertificateList LoadSystemRootCertificates() {
    std::ostringstream pem;
    pem << std::ifstream(X509_get_default_cert_file()).rdbuf();
    return ReadPemCertificates(pem.view());
}

}  // namespace Tarn
