// Other tests lean on these servers to misbehave as they are told.
#include <curl/curl.h>

#include <iostream>

#include "core/Process.h"
#include "tests/download/Fetch.h"
#include "tests/support/Assertions.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

TEST(ScriptedServerTest, TreatsRangesAsItIsTold) {
    TempDirectory root;
    WriteTestFile(root / "file", "0123456789");
    ScriptedServer server(root.Path());
    // The file has 10 bytes, so 8-20 is cut to 8-9, and a range from 10 on is refused with 416.
    // Merging 1-2 and 5-6 sends everything from 1 to 6. The corrupted byte is counted in the file:
    // byte 2 is the second of the body, where "2" (0x32) arrives as 0xCD.
    const struct {
        const char* range;
        Reply reply;
        int status;
        const char* body;
    } cases[] = {
        {"bytes=7-", {}, 206, "789"},
        {"bytes=10-11", {}, 416, ""},
        {"bytes=1-2,5-6", {.ranges = Ranges::Ignore}, 200, "0123456789"},
        {"bytes=1-2,5-6", {.ranges = Ranges::Merge}, 206, "123456"},
        {"bytes=1-2,5-6", {.ranges = Ranges::FirstOnly, .corruptAt = 2}, 206, "1\xCD"},
        {"bytes=1-2,8-20",
         {},
         206,
         "\r\n--00000000000000000042\r\nContent-Range: bytes 1-2/10\r\n\r\n12"
         "\r\n--00000000000000000042\r\nContent-Range: bytes 8-9/10\r\n\r\n89"
         "\r\n--00000000000000000042--\r\n"},
    };
    for (const auto& each : cases) {
        // The reply must be queued before the request that it is meant for.
        server.Enqueue(each.reply);
        const HttpResponse response = Fetch(Get(server.Url("/file"), {{"range", each.range}}));
        EXPECT_EQ(response.responseCode, each.status);
        EXPECT_EQ(response.body, each.body);
        EXPECT_EQ(server.Requests().back().bodyBytesSent, response.body.size());
    }
}

TEST(NginxServerTest, ServesOverHttpAndHttpsUntilItIsDestroyed) {
    TempDirectory root;
    const std::string contents = RandomBytes(1'000'000, 3);
    WriteTestFile(root / "file", contents);
    auto nginx = std::make_unique<NginxServer>(root.Path());
    const std::string url = nginx->Url("/file");
    const std::string secureUrl = nginx->Url("/file", Scheme::Https);

    // Both ends of a range are included, so 5-9 is 5 bytes.
    EXPECT_EQ(Fetch(Get(url, {{"range", "bytes=5-9"}})).body, contents.substr(5, 5));
    // The client doesn't know the test's authority, so it breaks off in the handshake. No request
    // is sent, and the access log below has two entries for three fetches.
    EXPECT_EQ(Fetch(Get(secureUrl)).curlCode, CURLE_PEER_FAILED_VERIFICATION);
    // Compared inside EXPECT_TRUE, so that a mismatch doesn't print a megabyte of random bytes.
    EXPECT_TRUE(Fetch(Get(secureUrl), {.caCertificates = {TestAuthority().certificate}}).body == contents);
    EXPECT_THAT(nginx->AccessLog(), ElementsAre(FieldsAre("http", "GET", "/file", 206, 5, "bytes=5-9"),
                                                FieldsAre("https", "GET", "/file", 200, contents.size(), "")));
    // The URLs were copied out before, since the next fetch needs one after the server is gone.
    nginx.reset();
    EXPECT_FALSE(Fetch(Get(url)).success);
}

// Takes what the crashed process wrote to its standard error as the URL, and polls it from the
// surviving process until connections are refused.
MATCHER(IsAUrlThatStopsAnswering, "") {
    return arg.starts_with("http://") && Eventually([&] { return Fetch(Get(arg)).curlCode == CURLE_COULDNT_CONNECT; });
}

TEST(NginxServerTest, EndsWithAProcessThatCrashes) {
    // This style runs the test program anew for the death test instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto crash = [] {
        const NginxServer nginx(ProgramDirectory());
        // Standard error is the text that EXPECT_DEATH hands to the matcher, so nothing but the
        // URL may be written there.
        std::cerr << nginx.Url("/");
        TerminateProcessNow();
    };
    EXPECT_DEATH(crash(), IsAUrlThatStopsAnswering());
}

TEST(NginxServerTest, TellsWhyItDoesNotStart) {
    TempDirectory root;
    // The second argument ends up in the server's configuration, and the exception must carry
    // nginx's own complaint about it.
    EXPECT_THAT([&] { NginxServer(root.Path(), "nonsense;"); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("unknown directive")));
}

}  // namespace
}  // namespace Tarn::Testing
