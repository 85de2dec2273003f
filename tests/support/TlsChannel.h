#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>

#include "core/Ownership.h"

namespace Tarn::Testing {

// The server's end of one TLS connection, working on bytes in memory. It shows TestServerIdentity(), asks for a client
// certificate and accepts any or none.
class TlsChannel {
public:
    TlsChannel();

    // Takes bytes from the wire and appends what they decrypt to. Returns false once the connection is over.
    bool Decrypt(std::string_view received, std::string& plain);
    // What must go on the wire: the handshake's pending messages, then these bytes.
    std::string Encrypt(std::string_view plain);

    // Empty when the client showed no certificate.
    std::string ClientSubject() const;

private:
    Owned<SSL, SSL_free> session_;
};

}  // namespace Tarn::Testing
