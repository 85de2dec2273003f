#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "download/Certificates.h"
#include "download/HttpRequest.h"
#include "download/HttpResponse.h"

namespace Tarn {

struct SentRequest {
    uint64_t requestId = 0;              // each client counts from 1
    std::future<HttpResponse> response;  // an empty response when the request has onComplete; may be dropped
};

// An HTTP and HTTPS client that runs all its transfers on one thread of its own. Any thread may use it until its
// destruction begins.
class HttpClient {
public:
    struct Options {
        // Appended to the User-Agent when both are set.
        std::string productName;
        std::string productVersion;

        // The client trusts the bundle file, the listed authorities and, on request, the built-in ones and the
        // system's; nothing else.
        std::string caBundlePath;
        bool verifyTls = true;
        CertificateList caCertificates;
        bool useBuiltinCaCertificates = false;  // parsed on the client's thread, for the first TLS connection
        bool useSystemRootStore = false;

        std::string defaultAccept = "application/json";
        std::vector<std::string> resolveEntries;  // "host:port:address", used in place of name resolution
        uint32_t maxHostConnections = 2;
        uint32_t maxConcurrentTransfers = 64;  // further requests wait their turn; 0 counts as 1
        Certificate clientCertificate;
        PrivateKey clientKey;
        bool requestCertificateInfo = false;  // fills HttpResponse::certificates
        bool useHttp2OverTls = true;
        std::string proxy;  // empty for none, whatever the environment says
    };

    explicit HttpClient(const Options& options);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    // Completes every open request as cancelled, and ends the thread.
    ~HttpClient();

    // Returns at once. The request completes exactly once; whatever goes wrong is told in its response.
    SentRequest SendRequest(HttpRequest request);

    // Blocks until the request has completed, as cancelled unless it had finished. Unknown IDs are ignored.
    void CancelRequest(uint64_t requestId);

    // Both return at once and ignore unknown IDs. The time-out of a paused transfer keeps running.
    void PauseRequest(uint64_t requestId);
    void ResumeRequest(uint64_t requestId);

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace Tarn
