#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {

// A real nginx that serves a folder on 127.0.0.1, over HTTP and over HTTPS with TestServerIdentity(). Windows programs
// start it through Wine. It ends with this object, or with the process however that ends.
// Whatever goes wrong here throws, and so fails the test.
class NginxServer {
public:
    struct LogEntry {
        std::string scheme;  // "http" or "https"
        std::string method;
        std::string target;
        int status = 0;
        uint64_t bodyBytesSent = 0;
        std::string range;  // the Range header; empty when there was none
    };

    // The directives go into the server block, such as "limit_rate 1m;".
    explicit NginxServer(const std::string& root, const std::string& directives = "");
    ~NginxServer();

    // "http://127.0.0.1:1234/path"
    std::string Url(std::string_view path = "", Scheme scheme = Scheme::Http) const;

    // Every request whose answer a client has received in full, and those that nginx has seen broken off.
    std::vector<LogEntry> AccessLog() const;

private:
    bool Start(const std::string& root, const std::string& directives);

    TempDirectory prefix_;
    ScriptedServer lifeline_;
    uint16_t httpPort_ = 0;
    uint16_t httpsPort_ = 0;
};

}  // namespace Tarn::Testing
