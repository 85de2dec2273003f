/*
 * Runs an HttpClient against a local HTTPS ScriptedServer and checks which trust settings let a
 * request through, then tests the readers of PEM and DER certificates. The client tests look at
 * both ends: the curl code that the client reports and the requests that the server recorded. The
 * reader tests also look at OpenSSL's error queue, since input that was skipped or refused must
 * leave nothing behind in it.
 */
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "tests/download/Fetch.h"
#include "tests/support/Assertions.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

// A null certificate equals nothing, not even another null, so a read that failed cannot pass for
// a match.
bool Same(const Certificate& a, const Certificate& b) { return a && b && X509_cmp(a.get(), b.get()) == 0; }

TEST(HttpTlsTest, OnlyATrustedServerOfTheRightNameGetsARequest) {
    TempDirectory directory;
    WriteTestFile(directory / "ca.pem", TestAuthority().CertificatePem());
    const Certificate trusted = TestAuthority().certificate;
    const Certificate impostor = MakeAuthority("Test authority").certificate;
    ScriptedServer server("", Scheme::Https);

    const struct {
        const char* name;
        const char* host;
        HttpClient::Options options;
        bool accepted;
    } cases[] = {
        {"listed, even twice", "cdn.test", {.caCertificates = {trusted, trusted}}, true},
        {"in the bundle file", "cdn.test", {.caBundlePath = directory / "ca.pem"}, true},
        {"not verified", "other.test", {.verifyTls = false}, true},
        {"nobody trusted", "cdn.test", {}, false},
        {"another key of that name", "cdn.test", {.caCertificates = {impostor}}, false},
        {"public authorities", "cdn.test", {.useBuiltinCaCertificates = true, .useSystemRootStore = true}, false},
        {"another host", "other.test", {.caCertificates = {trusted}}, false},
    };
    // The loop copies each case because the table is const and the resolve entry needs the
    // server's port, known only at run time.
    for (auto each : cases) {
        SCOPED_TRACE(each.name);
        server.ClearRequests();
        // The entry has curl's form host:port:address. It sends the made-up name to the loopback
        // address, while TLS still checks the certificate against the name in the URL.
        each.options.resolveEntries = {CheckedFormat("%1:%2:127.0.0.1", each.host, server.Port())};
        const HttpResponse response = Fetch(Get(server.Url("/", each.host)), each.options);
        // Curl reports a refused certificate either as a failed verification or as a failed
        // handshake, so both codes count.
        const bool refused =
            response.curlCode == CURLE_PEER_FAILED_VERIFICATION || response.curlCode == CURLE_SSL_CONNECT_ERROR;
        EXPECT_EQ(refused, !each.accepted) << response.errorText;
        // A refusal must come before the request is sent: the server may not have seen even its
        // first line.
        EXPECT_EQ(server.Requests().size(), each.accepted ? 1u : 0u);
    }
}

TEST(HttpTlsTest, BothSidesShowTheirCertificatesOnEveryConnection) {
    ScriptedServer server("", Scheme::Https);
    const TestIdentity player = IssueCertificate(TestAuthority(), "player");
    HttpClient client({.caCertificates = {TestAuthority().certificate},
                       .clientCertificate = player.certificate,
                       .clientKey = player.key,
                       .requestCertificateInfo = true});

    // As forbidReuse closes the connection after the answer, the second request has to open
    // connection 2, and the client certificate must be shown again there.
    for (uint32_t connection = 1; connection <= 2; ++connection) {
        const HttpResponse response =
            client.SendRequest({.method = "GET", .url = server.Url(), .forbidReuse = true}).response.get();
        ASSERT_EQ(response.certificates.size(), 1u) << response.errorText;
        EXPECT_TRUE(Same(response.certificates[0], TestServerIdentity().certificate));
        EXPECT_EQ(server.Requests().back().clientCertificate, "/CN=player");
        EXPECT_EQ(server.Requests().back().connection, connection);
    }
}

TEST(CertificatesTest, UnreadableEntriesAreSkipped) {
    const std::string first = TestAuthority().CertificatePem();
    const std::string second = TestServerIdentity().CertificatePem();
    const std::string garbled = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    // The first 100 characters keep the BEGIN line but lose the END line. Put before the second
    // certificate, this piece must not swallow the one that follows.
    const std::string cutOff = first.substr(0, 100) + "\n";

    const CertificateList read = ReadPemCertificates("# roots\n" + garbled + first + cutOff + second + cutOff);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(Same(read[0], TestAuthority().certificate));
    EXPECT_TRUE(Same(read[1], TestServerIdentity().certificate));
    // OpenSSL keeps its errors in a queue for each thread, where a leftover could be taken for the
    // error of a later TLS call.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(CertificatesTest, ReadsWholeDerCertificatesOnly) {
    // Given a null output, i2d_X509 only returns the length. The second call writes the bytes and
    // moves the pointer past them, which is why it gets a pointer of its own.
    std::string der(i2d_X509(TestAuthority().certificate.get(), nullptr), '\0');
    auto* output = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(TestAuthority().certificate.get(), &output);

    EXPECT_TRUE(Same(ReadDerCertificate(der), TestAuthority().certificate));
    EXPECT_EQ(ReadDerCertificate(der.substr(0, der.size() - 1)), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(CertificatesTest, TheBuildAndTheSystemEachBringAuthorities) {
    EXPECT_FALSE(LoadBuiltinCaCertificates().empty());
    EXPECT_FALSE(LoadSystemRootCertificates().empty());
}

}  // namespace
}  // namespace Tarn::Testing
