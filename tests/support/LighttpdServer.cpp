#include "tests/support/LighttpdServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/CheckedFormat.h"
#include "tests/support/ServerPlatform.h"

namespace Tarn::Testing {
namespace {

// Another process may take a free port before lighttpd does.
constexpr int kStartAttempts = 5;

// Its own settings only: no module, no log outside the prefix.
constexpr char kConfiguration[] = R"(
server.bind = "127.0.0.1"
server.port = %1
server.document-root = "%2"
server.errorlog = "%3/error.log"
mimetype.assign = ("" => "application/octet-stream")
)";

// Runs lighttpd for as long as its request to the lifeline server goes unanswered, as the nginx of the tests does.
constexpr char kWatchdog[] = R"sh(
cd "$(dirname "$0")" && exec </dev/null &>lighttpd.out || exit
report() { exec 3<>/dev/tcp/127.0.0.1/%1 && printf 'GET /%%s HTTP/1.1\r\n\r\n' "$1" >&3 && read -r -u 3; }

PATH=$PATH:/usr/sbin setpriv --pdeathsig KILL lighttpd -D -f lighttpd.conf &
server=$!
until (exec 4<>/dev/tcp/127.0.0.1/%2) 2>/dev/null; do
  kill -0 $server || { report failed; exit; }
  sleep 0.01
done
report started
kill -KILL $server
wait
report stopped || rm -r "$PWD"
)sh";

}  // namespace

LighttpdServer::LighttpdServer(const std::string& root) {
    lifeline_.SetScript([](const ServedRequest& report) { return Reply{.stall = report.target == "/started"}; });
    for (int attempt = 1; !Start(root); ++attempt) {
        const std::string output = ReadTestFile(prefix_ / "lighttpd.out") + ReadTestFile(prefix_ / "error.log");
        if (attempt == kStartAttempts || output.find("bind") == std::string::npos) {
            throw std::runtime_error("Can't start lighttpd: " + output);
        }
    }
}

bool LighttpdServer::Start(const std::string& root) {
    port_ = ScriptedServer().Port();  // only to find a free port
    WriteTestFile(prefix_ / "lighttpd.conf",
                  CheckedFormat(kConfiguration, port_, ToUnixPath(root), ToUnixPath(prefix_.Path())));
    WriteTestFile(prefix_ / "error.log", "");
    WriteTestFile(prefix_ / "watchdog.sh", CheckedFormat(kWatchdog, lifeline_.Port(), port_));
    lifeline_.ClearRequests();
    StartDetachedScript(prefix_ / "watchdog.sh");
    return lifeline_.WaitForRequests(1) && lifeline_.Requests().front().target == "/started";
}

LighttpdServer::~LighttpdServer() {
    lifeline_.ReleaseStalled();
    EXPECT_TRUE(lifeline_.WaitForRequests(2)) << "lighttpd did not stop";
}

std::string LighttpdServer::Url(std::string_view path) const {
    return CheckedFormat("http://127.0.0.1:%1%2", port_, path);
}

}  // namespace Tarn::Testing
