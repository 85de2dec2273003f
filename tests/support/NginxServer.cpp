#include "tests/support/NginxServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/CheckedFormat.h"
#include "core/Strings.h"
#include "download/HttpClient.h"
#include "tests/support/ServerPlatform.h"

namespace Tarn::Testing {
namespace {

// Another process may take a free port before nginx does.
constexpr int kStartAttempts = 5;

// A single process that keeps the user it was started as, and writes nothing outside its prefix.
constexpr char kConfiguration[] = R"(
daemon off;
master_process off;
pid nginx.pid;
events { worker_connections 512; }
http {
    client_body_temp_path temp;
    fastcgi_temp_path temp;
    proxy_temp_path temp;
    scgi_temp_path temp;
    uwsgi_temp_path temp;
    log_format fields escape=none "$scheme\t$request_method\t$request_uri\t$status\t$body_bytes_sent\t$http_range";
    access_log access.log fields;
    default_type application/octet-stream;
    sendfile on;
    server {
        listen 127.0.0.1:%1;
        listen 127.0.0.1:%2 ssl;
        ssl_certificate server.pem;
        ssl_certificate_key server.pem;
        root "%3";
        location = /.sync { access_log off; return 204; }
        %4
    }
}
)";

// Runs nginx for as long as its request to the lifeline server goes unanswered. The end of the test's process closes
// that connection too, which is the one sign of it that also reaches a Unix program from under Wine.
constexpr char kWatchdog[] = R"sh(
cd "$(dirname "$0")" && exec </dev/null &>nginx.out || exit
report() { exec 3<>/dev/tcp/127.0.0.1/%1 && printf 'GET /%%s HTTP/1.1\r\n\r\n' "$1" >&3 && read -r -u 3; }

PATH=$PATH:/usr/sbin setpriv --pdeathsig KILL nginx -p "$PWD/" -c nginx.conf -e stderr &
nginx=$!
until [ -s nginx.pid ]; do
  kill -0 $nginx || { report failed; exit; }
  sleep 0.01
done
report started
kill -KILL $nginx
wait
report stopped || rm -r "$PWD"
)sh";

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& directives) {
    WriteTestFile(prefix_ / "server.pem", TestServerIdentity().CertificatePem() + TestServerIdentity().KeyPem());
    WriteTestFile(prefix_ / "watchdog.sh", CheckedFormat(kWatchdog, lifeline_.Port()));
    lifeline_.SetScript([](const ServedRequest& report) { return Reply{.stall = report.target == "/started"}; });

    for (int attempt = 1; !Start(root, directives); ++attempt) {
        const std::string output = ReadTestFile(prefix_ / "nginx.out");
        if (attempt == kStartAttempts || output.find("bind()") == std::string::npos) {
            throw std::runtime_error("Can't start nginx: " + output);
        }
    }
}

bool NginxServer::Start(const std::string& root, const std::string& directives) {
    {
        const ScriptedServer first, second;  // only to find two free ports
        httpPort_ = first.Port();
        httpsPort_ = second.Port();
    }
    WriteTestFile(prefix_ / "nginx.conf",
                  CheckedFormat(kConfiguration, httpPort_, httpsPort_, ToUnixPath(root), directives));
    lifeline_.ClearRequests();
    StartDetachedScript(prefix_ / "watchdog.sh");
    return lifeline_.WaitForRequests(1) && lifeline_.Requests().front().target == "/started";
}

NginxServer::~NginxServer() {
    lifeline_.ReleaseStalled();
    EXPECT_TRUE(lifeline_.WaitForRequests(2)) << "nginx did not stop";
}

std::string NginxServer::Url(std::string_view path, Scheme scheme) const {
    return scheme == Scheme::Https ? CheckedFormat("https://127.0.0.1:%1%2", httpsPort_, path)
                                   : CheckedFormat("http://127.0.0.1:%1%2", httpPort_, path);
}

std::vector<NginxServer::LogEntry> NginxServer::AccessLog() const {
    // nginx logs a request just after its last byte. With one thread, it has done so once it answers another.
    HttpClient client({});
    const HttpResponse synced = client.SendRequest({.method = "GET", .url = Url("/.sync")}).response.get();
    if (synced.curlCode != 0) throw std::runtime_error("nginx doesn't answer: " + synced.errorText);

    std::vector<LogEntry> entries;
    for (const std::string& line : Tokenize(ReadTestFile(prefix_ / "access.log"), "\n")) {
        const std::vector<std::string> field = SplitString(line, "\t");
        entries.push_back(
            {field.at(0), field.at(1), field.at(2), std::stoi(field.at(3)), std::stoull(field.at(4)), field.at(5)});
    }
    return entries;
}

}  // namespace Tarn::Testing
