/*
 * Sends plain HTTP requests to a local ScriptedServer and checks the answer that the client gives,
 * the request that the server recorded, or both. Replies put into the server's queue are used up
 * by the next requests, so each one is queued just before the request it is meant for. Without a
 * queued body the server answers from the fixture's directory, whose one file holds the random
 * bytes that downloads are compared with. Later tests cover callbacks, files on disk, routing and
 * the receive cap.
 */
#include <curl/curl.h>

#include "core/Clock.h"
#include "core/Files.h"
#include "tests/download/Fetch.h"
#include "tests/support/Assertions.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;
using testing::StartsWith;

class HttpTransferTest : public testing::Test {
protected:
    HttpTransferTest() { WriteTestFile(directory / "file", contents); }

    // Sends the request to the fixture's file and returns what the server saw of it. After a
    // redirect that is the last request, not the first. Turning acceptEncoding off keeps the exact
    // header lists below free of an entry for it.
    ServedRequest Served(HttpRequest request, const HttpClient::Options& options = {}) {
        request.url = server.Url("/file");
        request.acceptEncoding = false;
        EXPECT_TRUE(Fetch(std::move(request), options).success);
        return server.Requests().back();
    }

    // The order of these members matters: the server takes its path from the directory, so the
    // directory must be built first, and it is destroyed only after the server.
    const std::string contents = RandomBytes(300'000, 1);
    TempDirectory directory;
    ScriptedServer server{directory.Path()};
};

TEST_F(HttpTransferTest, CollectsTheAnswer) {
    // Blanks and tabs around a value go while those inside stay, names become lower case, and a
    // repeated name keeps both entries in the order they came.
    server.Enqueue({.headers = {{"X-Name", " \tMixed: Case \t"}, {"X-NAME", "again"}}});
    const HttpResponse response = Fetch(Get(server.Url("/file")), {.requestCertificateInfo = true});

    EXPECT_TRUE(response.success);
    EXPECT_TRUE(response.body == contents);
    EXPECT_THAT(response.headers,
                ElementsAre(Pair("x-name", "Mixed: Case"), Pair("x-name", "again"), Pair("content-length", "300000")));
    EXPECT_EQ(response.bytesDownloaded, contents.size());
    EXPECT_EQ(response.primaryIp, "127.0.0.1");
    EXPECT_GT(response.totalSeconds, 0);
    EXPECT_THAT(response.errorText, IsEmpty());
    // Certificates were asked for, but a plain HTTP connection has none to give.
    EXPECT_THAT(response.certificates, IsEmpty());
}

TEST_F(HttpTransferTest, SuccessNeedsAWholeAnswerWithAStatusBelow400) {
    // The target is the file in the fixture's directory, so following this reply ends with 200 and
    // staying with it ends with 302, which still counts as success.
    const Reply redirect{.status = 302, .headers = {{"Location", "/file"}}};
    const struct {
        const char* name;
        Reply reply;
        bool followRedirects;
        bool success;
        int status;
        int curlCode;
    } cases[] = {
        {"not modified", {.status = 304}, true, true, 304, CURLE_OK},
        {"followed", redirect, true, true, 200, CURLE_OK},
        {"not followed", redirect, false, true, 302, CURLE_OK},
        {"bad request", {.status = 400}, true, false, 400, CURLE_OK},
        {"no answer", {.raw = ""}, true, false, 0, CURLE_GOT_NOTHING},
        {"to another protocol",
         {.status = 302, .headers = {{"Location", "ftp://127.0.0.1:1/"}}},
         true,
         false,
         302,
         CURLE_UNSUPPORTED_PROTOCOL},
        {"far shorter than announced",
         {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999\r\n\r\nabc"},
         true,
         false,
         200,
         CURLE_PARTIAL_FILE},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        server.Enqueue(each.reply);
        const HttpResponse response =
            Fetch({.method = "GET", .url = server.Url("/start"), .followRedirects = each.followRedirects});
        EXPECT_EQ(response.success, each.success);
        // The status is kept when the transfer breaks later: the short answer reports 200 together
        // with CURLE_PARTIAL_FILE. Only an answer without a status line gives 0.
        EXPECT_EQ(response.responseCode, each.status);
        EXPECT_EQ(response.curlCode, each.curlCode);
        // The error text belongs to transport errors. A 400 fails the request but leaves the text
        // empty, as curl itself had no trouble.
        EXPECT_EQ(response.errorText.empty(), each.curlCode == CURLE_OK);
    }
}

TEST_F(HttpTransferTest, RedirectsThatGoRoundInCirclesAreGivenUp) {
    server.SetScript([](auto&) { return Reply{.status = 302, .headers = {{"Location", "/file"}}}; });
    EXPECT_EQ(Fetch(Get(server.Url("/file"))).curlCode, CURLE_TOO_MANY_REDIRECTS);
    // The first request and 30 followed redirects make 31; the client gives up instead of sending
    // the next.
    EXPECT_EQ(server.Requests().size(), 31u);
}

TEST_F(HttpTransferTest, BrokenConnectionsAndTimeOutsAreTransportErrors) {
    // The temporary server lives only until the end of this statement, so its URL then names a
    // port where nobody listens.
    const std::string closedUrl = ScriptedServer().Url();
    EXPECT_EQ(Fetch(Get(closedUrl)).curlCode, CURLE_COULDNT_CONNECT);

    server.Enqueue({.resetAfter = 1000});
    // Which curl error a reset causes is left open; it only has to be one.
    EXPECT_NE(Fetch(Get(server.Url("/file"))).curlCode, CURLE_OK);

    server.Enqueue({.stallAfter = 1000});
    const HttpResponse late = Fetch({.method = "GET", .url = server.Url("/file"), .timeoutSeconds = 1});
    EXPECT_FALSE(late.success);
    EXPECT_EQ(late.curlCode, CURLE_OPERATION_TIMEDOUT);
}

TEST_F(HttpTransferTest, AddsOnlyTheHeadersThatTheRequestLacks) {
    // The Host value contains the server's port, which differs between runs, so any value will do.
    const auto host = Pair("Host", testing::_);
    // A product name without a version adds nothing to the User-Agent; with both, " game/9.1" is
    // appended, as checked below.
    EXPECT_THAT(Served({.method = "GET"}, {.productName = "game"}).headers,
                ElementsAre(host, Pair("Accept", "application/json"), Pair("User-Agent", "TarnNetwork/1.0.0")));
    // The caller's names are compared without regard to case, so "USER-agent" and "aCCept"
    // suppress the defaults, and they are sent with their own spelling and order.
    EXPECT_THAT(Served({.method = "GET", .headers = {{"USER-agent", "mine"}, {"b", "1"}, {"aCCept", "*"}}}).headers,
                ElementsAre(host, Pair("USER-agent", "mine"), Pair("b", "1"), Pair("aCCept", "*")));
    EXPECT_EQ(Served({.method = "GET"}, {.productName = "game", .productVersion = "9.1"}).Header("user-agent"),
              "TarnNetwork/1.0.0 game/9.1");

    // "YTpi" is the Base64 form of "a:b". A user name without a password sends no credentials at
    // all.
    EXPECT_EQ(Served({.method = "GET", .userName = "a", .password = "b"}).Header("authorization"), "Basic YTpi");
    EXPECT_EQ(Served({.method = "GET", .userName = "a"}).Header("authorization"), std::nullopt);
}

TEST_F(HttpTransferTest, SendsTheBodyOfTheFirstSourceThatIsSet) {
    // A PUT without a body still announces a length of zero, while a DELETE announces nothing.
    EXPECT_EQ(Served({.method = "PUT"}).Header("content-length"), "0");
    EXPECT_EQ(Served({.method = "DELETE"}).Header("content-length"), std::nullopt);
    EXPECT_EQ(Served({.method = "HEAD"}).method, "HEAD");

    // The length is given because the literal alone would end at its zero byte.
    HttpRequest request{.method = "POST", .body = std::string("a\0b", 3)};
    EXPECT_EQ(Served(request).body, request.body);

    // The body stays set from here on, so this shows that the file goes before it. Further down
    // onRead is added to both and goes before the file.
    request.uploadFilePath = directory / "file";
    const ServedRequest upload = Served(request);
    EXPECT_EQ(upload.method, "POST");
    EXPECT_TRUE(upload.body == contents);
    // Curl can add "Expect: 100-continue" to a large upload and then wait for the server's word
    // before it sends the body.
    EXPECT_EQ(upload.Header("expect"), std::nullopt);

    // The redirect makes the client send the body a second time.
    server.Enqueue({.status = 307, .headers = {{"Location", "/file"}}});
    char next = 'a';
    // Hands out one byte per call. After 'a' and 'b' more is true; with 'c', next becomes 'd' and
    // more turns false, which ends the body at "abc".
    request.onRead = [&](char* buffer, size_t& length, bool& more) {
        buffer[0] = next++;
        length = 1;
        more = next <= 'c';
        return true;
    };
    // After the first sending next stands at 'd'. Seeking to offset 0 sets it back to 'a', without
    // which the repeated body could not be "abc".
    request.onSeek = [&](int64_t offset, int) {
        next = static_cast<char>('a' + offset);
        return true;
    };
    EXPECT_EQ(Served(request).body, "abc");
}

TEST_F(HttpTransferTest, CallbacksTakeThePlaceOfTheResponse) {
    server.Enqueue({.body = "abc"});
    std::vector<std::string> calls;
    // Since emplace_back returns the new string, this is true for any text but an empty one; an
    // empty text would fail the transfer.
    const auto note = [&](std::string_view text) { return !calls.emplace_back(text).empty(); };
    std::string commentary;
    HttpResponse delivered;

    const HttpResponse fromFuture = Fetch({
        .method = "GET",
        .url = server.Url(),
        .onStatusLine = note,
        .onHeader = [&](std::string_view name, std::string_view value) { return note(name) && note(value); },
        .onData = [&](std::string_view data, bool&) { return note(data); },
        .onSocketCreated = [&](NativeSocket) { return note("socket"); },
        .onComplete = [&](HttpResponse response) { delivered = std::move(response); },
        .onDebug = [&](std::string_view text) { commentary += text; },
    });

    // A header adds two entries, its name and its value. The blank line after the headers adds
    // just one, so it did not come through onHeader.
    EXPECT_THAT(calls, ElementsAre("socket", "HTTP/1.1 200 Scripted\r\n", "content-length", "3", "\r\n", "abc"));
    // The commentary tells of the connection but leaves out the request headers, which would have
    // shown a User-Agent.
    EXPECT_THAT(commentary, testing::AllOf(HasSubstr("127.0.0.1"), testing::Not(HasSubstr("User-Agent"))));
    EXPECT_TRUE(delivered.success);
    EXPECT_THAT(delivered.headers, IsEmpty());
    EXPECT_THAT(delivered.body, IsEmpty());
    // The response went to onComplete, so the future holds only a default one with status 0.
    EXPECT_EQ(fromFuture.responseCode, 0);
}

TEST_F(HttpTransferTest, AnyCallbackCanFailTheTransfer) {
    // The generic parameters let one lambda fit callbacks of every signature in the list.
    const auto refuse = [](auto&&...) { return false; };
    for (HttpRequest request :
         {HttpRequest{.onStatusLine = refuse}, HttpRequest{.onHeader = refuse}, HttpRequest{.onProgress = refuse},
          HttpRequest{.onData = refuse}, HttpRequest{.onRead = refuse}, HttpRequest{.onSocketCreated = refuse}}) {
        // PUT is used for all of them because onRead is asked for data only if the request has a
        // body to send.
        request.method = "PUT";
        request.url = server.Url("/file");
        const HttpResponse response = Fetch(request);
        // A callback that refuses makes the transfer fail with a curl error; that is kept apart
        // from a cancelled one.
        EXPECT_FALSE(response.success || response.cancelled);
        EXPECT_NE(response.curlCode, CURLE_OK);
    }
}

TEST_F(HttpTransferTest, OnlyASuccessfulDownloadLeavesItsFile) {
    HttpRequest request{.method = "GET", .url = server.Url("/file"), .downloadFilePath = directory / "Übung"};
    // This callback would fail the transfer if it were called. The success below shows that data
    // bound for a file does not pass through it.
    request.onData = [](std::string_view, bool&) { return false; };
    EXPECT_TRUE(Fetch(request).success);
    EXPECT_TRUE(ReadTestFile(request.downloadFilePath) == contents);

    server.Enqueue({.status = 500, .body = "sorry"});
    EXPECT_FALSE(Fetch(request).success);
    // The file from the successful download above is gone too: a failed attempt does not bring
    // back or keep an earlier result.
    EXPECT_FALSE(IsFile(request.downloadFilePath));

    server.ClearRequests();
    request.uploadFilePath = directory / "missing";
    EXPECT_THAT(Fetch(request).errorText, StartsWith("Error opening upload file: "));
    EXPECT_FALSE(IsFile(request.downloadFilePath));

    request.downloadFilePath = directory / "missing/file";
    // The upload path is still the missing one, yet the error is about the download file, so that
    // one is opened first. Neither attempt gets as far as the server.
    EXPECT_THAT(Fetch(request).errorText, StartsWith("Error opening download file: "));
    EXPECT_THAT(server.Requests(), IsEmpty());
}

TEST_F(HttpTransferTest, ConnectsWhereTheOptionsSay) {
    // The name cdn.test is not meant to be looked up: one request gets its address from a resolve
    // entry, the other leaves the name to the proxy.
    const std::string url = server.Url("/file", "cdn.test");
    EXPECT_TRUE(Fetch(Get(url), {.resolveEntries = {CheckedFormat("cdn.test:%1:127.0.0.1", server.Port())}}).success);

    server.Enqueue({.status = 200});
    EXPECT_TRUE(Fetch(Get(url), {.proxy = server.Url()}).success);
    // A client that talks to a proxy puts the whole URL into the request line instead of just the
    // path.
    EXPECT_EQ(server.Requests().back().target, url);
}

// The cap holds for long and short transfers alike, and the pauses that keep to it are short: none would pass for a
// stall. The bounds are loose, as a busy machine may hold up any transfer.
TEST_F(HttpTransferTest, AReceiveCapPacesEveryTransferWithoutLongSilences) {
    constexpr uint32_t kCap = 200'000;
    WriteTestFile(directory / "small", RandomBytes(2'000, 2));
    HttpClient client({});
    // Twenty files of 2,000 bytes and one of 300,000 make 340,000 bytes. At 200,000 a second they
    // need 1.7 seconds, of which the check below asks for 95%, about 1.6. All go through one
    // client, so short transfers cannot each start with a fresh allowance.
    std::vector<std::string> paths(20, "/small");
    paths.push_back("/file");

    uint64_t bytes = 0;
    SteadyTime lastData = SteadyNow();
    SteadyTime::duration longestSilence{};
    const SteadyTime start = SteadyNow();
    for (const std::string& path : paths) {
        HttpRequest request = Get(server.Url(path));
        request.maxReceiveBytesPerSecond = kCap;
        request.onData = [&](std::string_view data, bool&) {
            bytes += data.size();
            longestSilence = std::max(longestSilence, SteadyNow() - lastData);
            lastData = SteadyNow();
            return true;
        };
        ASSERT_TRUE(client.SendRequest(std::move(request)).response.get().success);
        // Starting afresh here leaves out the time between the last data and the end of the
        // transfer. The wait for the first data of the next one still counts.
        lastData = SteadyNow();
    }
    const double seconds = SecondsSince(start);

    EXPECT_EQ(bytes, 340'000u);
    EXPECT_GE(seconds, 0.95 * bytes / kCap);
    EXPECT_LT(ToSeconds(longestSilence), 1.0);
}

}  // namespace
}  // namespace Tarn::Testing
