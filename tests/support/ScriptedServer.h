// An HTTP/1.1 server on 127.0.0.1 that serves a folder and misbehaves on request:
//
//   ScriptedServer server(cdn.Path());
//   server.Enqueue({.status = 500});      // the first request fails,
//   server.Enqueue({.resetAfter = 100});  // the second breaks off, and the rest are served
//   Download(server.Url("/bundles/1.bundle"));
//   EXPECT_EQ(server.Requests().size(), 3u);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/HttpResponse.h"
#include "tests/support/TestCertificates.h"

namespace Tarn::Testing {

struct ServedRequest {
    std::string method;
    std::string target;   // the path and the query, as sent
    HttpHeaders headers;  // names as sent
    std::string body;
    uint32_t connection = 0;        // numbered from 1, in the order they were accepted
    std::string clientCertificate;  // its subject, such as "/CN=name"; empty when the client showed none
    int status = 0;                 // of the answer; still 0 when the script sees the request
    uint64_t bodyBytesSent = 0;     // so far

    // The value of the first header of that name in any case.
    std::optional<std::string> Header(std::string_view name) const;
};

enum class Ranges {
    Honor,      // one range as it is, several as multipart/byteranges
    Ignore,     // 200 with the whole file
    Merge,      // one range from the first byte asked for to the last
    FirstOnly,  // the first range alone
};

// What to do with one request. The default serves the file of the request's path, or answers 404.
struct Reply {
    int status = 0;                   // answers with this status and the body, in place of a file
    std::optional<std::string> body;  // without a status, stands in for the file's contents
    HttpHeaders headers;              // added to the answer's own
    Ranges ranges = Ranges::Honor;
    bool corrupt = false;                // inverts every byte of the file
    std::optional<uint64_t> corruptAt;   // inverts the file's byte at this offset
    bool stall = false;                  // sends nothing until ReleaseStalled
    std::optional<uint64_t> stallAfter;  // sends this many body bytes, and the rest after ReleaseStalled
    std::optional<uint64_t> resetAfter;  // sends this many body bytes, then resets the connection
    bool endless = false;                // announces no length and follows the body with filler for ever
    std::optional<std::string> raw;      // the whole answer as it goes on the wire; the connection closes after it
};

enum class Scheme { Http, Https };

// Any thread may use it. Whatever goes wrong in setting it up throws, and so fails the test.
class ScriptedServer {
public:
    using Script = std::function<Reply(const ServedRequest&)>;

    // Listens on a free port. HTTPS shows TestServerIdentity(). Without a root there are no files.
    explicit ScriptedServer(std::string root = "", Scheme scheme = Scheme::Http);
    ~ScriptedServer();

    uint16_t Port() const;
    // "http://127.0.0.1:1234/path". Another host, such as "cdn.test", must be resolved to 127.0.0.1 by the caller.
    std::string Url(std::string_view path = "", std::string_view host = "127.0.0.1") const;

    // The reply to one request. Queued replies are used in order, before the script is asked.
    void Enqueue(Reply reply);
    // Decides on all other requests; null serves the folder again. It runs on the server's thread, and may use the
    // server but not wait for it.
    void SetScript(Script script);
    // Lets the answers that have been told to stall go on. Later ones stall again.
    void ReleaseStalled();

    // In the order of arrival. A request is listed, and bytes are counted, before the client can receive them.
    std::vector<ServedRequest> Requests() const;
    uint64_t BodyBytesSent() const;
    [[nodiscard]] bool WaitForRequests(size_t count) const;
    // Forgets the requests so far, and their bytes.
    void ClearRequests();

private:
    class Impl;
    const std::unique_ptr<Impl> impl_;
};

}  // namespace Tarn::Testing
