/*
 * Runs a TLS session over two memory buffers: Decrypt puts received bytes into one and drains the
 * plaintext, Encrypt empties the other. Handshake answers that Decrypt sets off wait in that
 * second buffer, so Encrypt must follow even when there is nothing to say.
 */
#include "tests/support/TlsChannel.h"

#include <openssl/err.h>

#include "tests/support/TestCertificates.h"

namespace Tarn::Testing {

TlsChannel::TlsChannel() {
    const Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(context.get(), TestServerIdentity().certificate.get());
    SSL_CTX_use_PrivateKey(context.get(), TestServerIdentity().key.get());
    // Returning 1 overrides a failed chain check, so a self-signed certificate passes too.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    SSL_CTX_set_num_tickets(context.get(), 0);

    // SSL_new takes its own reference to the context, which therefore outlives the local owner.
    session_.reset(SSL_new(context.get()));
    SSL_set_bio(session_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_accept_state(session_.get());
}

bool TlsChannel::Decrypt(std::string_view received, std::string& plain) {
    // SSL_get_error also consults this thread's error queue, where a leftover entry would turn a
    // mere want for more bytes into a failure.
    ERR_clear_error();
    BIO_write(SSL_get_rbio(session_.get()), received.data(), static_cast<int>(received.size()));
    char buffer[SSL3_RT_MAX_PLAIN_LENGTH];
    int size = 0;
    while ((size = SSL_read(session_.get(), buffer, sizeof buffer)) > 0) plain.append(buffer, size);
    return SSL_get_error(session_.get(), size) == SSL_ERROR_WANT_READ;
}

std::string TlsChannel::Encrypt(std::string_view plain) {
    if (!plain.empty()) SSL_write(session_.get(), plain.data(), static_cast<int>(plain.size()));
    BIO* output = SSL_get_wbio(session_.get());
    std::string encrypted(BIO_ctrl_pending(output), '\0');
    BIO_read(output, encrypted.data(), static_cast<int>(encrypted.size()));
    return encrypted;
}

std::string TlsChannel::ClientSubject() const {
    const X509* certificate = SSL_get0_peer_certificate(session_.get());
    char subject[256];
    return certificate ? X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject) : "";
}

}  // namespace Tarn::Testing
