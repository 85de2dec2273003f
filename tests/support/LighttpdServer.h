#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/ScriptedServer.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {

// A real lighttpd that serves a folder over HTTP on 127.0.0.1, as it comes: among other things it answers at most ten
// of the ranges of a request. Windows programs start it through Wine. It ends with this object, or with the process
// however that ends. Whatever goes wrong here throws, and so fails the test.
class LighttpdServer {
public:
    explicit LighttpdServer(const std::string& root);
    ~LighttpdServer();

    // "http://127.0.0.1:1234/path"
    std::string Url(std::string_view path = "") const;

private:
    bool Start(const std::string& root);

    TempDirectory prefix_;
    ScriptedServer lifeline_;
    uint16_t port_ = 0;
};

}  // namespace Tarn::Testing
