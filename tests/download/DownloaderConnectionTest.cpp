// How the downloader chooses and sets up its connections, seen from a transport that never touches the network.
#include <thread>

#include "core/Strings.h"
#include "download/downloader/Url.h"
#include "tests/download/DownloaderFixture.h"
#include "tests/support/TestCertificates.h"

namespace Tarn::Testing {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Pair;

const HttpResponse kOk{.success = true, .responseCode = 200};

class FakeClient : public PatchDownloader::Client {
public:
    explicit FakeClient(std::function<void(const HttpRequest&)> serve) : serve_(std::move(serve)) {}
    uint64_t FetchUrl(HttpRequest request) override {
        // Serves the request before returning its ID, so a completion can reach the downloader
        // while it is still inside FetchUrl.
        serve_(request);
        return 1;
    }
    void CancelRequest(uint64_t) override {}

private:
    const std::function<void(const HttpRequest&)> serve_;
};

// Its members are touched by the downloader's thread only while a test waits for a result.
class Connections : public DownloaderFixture {
protected:
    // Fills in the fixture's two hooks. chooseAddress records what it is told about the last
    // transfer and returns the current address; createClient records the pins a client is made
    // with. Both read the members at each call, so a test can change address, serve or
    // refusesClients between downloads.
    Connections() {
        chooseAddress = [this](const std::string&, uint32_t, const TransferOutcome& outcome, auto) {
            outcomes.push_back(outcome);
            return Maybe<std::string>(address);
        };
        createClient = [this](const HttpClient::Options& http) -> Maybe<std::unique_ptr<PatchDownloader::Client>> {
            if (refusesClients) return Failure("No more clients");
            clients.push_back(JoinStrings(http.resolveEntries, " "));
            return std::make_unique<FakeClient>([this](const HttpRequest& request) {
                // Recorded first, so serve can tell from the size which request it has.
                requests.push_back(request);
                serve(request);
            });
        };
    }
    // The downloader belongs to the base class and would outlive these members, which its
    // callbacks use.
    ~Connections() override { downloader.reset(); }

    Maybe<std::string> Get(const std::string& url) { return downloader->QueueFileDownload(url, nullptr).Wait(); }

    std::string address = "192.0.2.1";
    bool refusesClients = false;
    std::function<void(const HttpRequest&)> serve = [](const HttpRequest& request) { request.onComplete(kOk); };
    std::vector<TransferOutcome> outcomes;
    std::vector<std::string> clients;  // the resolve entries of each
    std::vector<HttpRequest> requests;
};

TEST(Url, NamesAHostAndAPort) {
    // A port counts in the authority alone, which ends at the first slash, question mark or hash;
    // colons after it or inside brackets mark no port. 70000 is above 65535, so it stays part of
    // the host and the scheme's default applies. File URLs and bare paths count as local, with
    // port 0.
    const std::pair<const char*, HostPort> cases[] = {
        {"https://192.0.2.10/a/b:1", {"192.0.2.10", 443}},
        {"http://cdn.test", {"cdn.test", 80}},
        {"HTTPS://cdn.test/x", {"cdn.test", 443}},
        {"http://10.0.0.2:8080/x", {"10.0.0.2", 8080}},
        {"http://10.0.0.2:8080?/x:1", {"10.0.0.2", 8080}},
        {"https://cdn.test#top:1", {"cdn.test", 443}},
        {"https://[::1]/x", {"[::1]", 443}},
        {"https://cdn.test:70000/x", {"cdn.test:70000", 443}},
        {"file://C:/data/x", {"127.0.0.1", 0}},
        {"C:/data/x", {"127.0.0.1", 0}},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(ParseUrlHostPort(url), expected) << url;
}

TEST(Url, KnowsPrivateAddresses) {
    // Probes both ends of two ranges: 172.16 to 172.31, and fe80 to febf.
    for (const char* address : {"127.9.9.9", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.0.1", "169.254.1.1",
                                "fc00::1", "fd00::1", "fe80::1", "febf::1"}) {
        EXPECT_TRUE(IsPrivateAddress(address)) << address;
    }
    for (const char* address : {"11.0.0.1", "172.15.0.1", "172.32.0.1", "192.169.0.1", "252.0.0.1", "::1", "fec0::1",
                                "a00::1", "10.cdn.test", ""}) {
        EXPECT_FALSE(IsPrivateAddress(address)) << address;
    }
}

TEST_F(Connections, ASlotKeepsItsClientUntilAPinChanges) {
    Start();
    ASSERT_OK(Get("https://a.test/1"));
    ASSERT_OK(Get("https://a.test/2"));
    // An address in the URL needs no pin, so the client is kept.
    ASSERT_OK(Get("https://[2001:db8::1]/3"));
    ASSERT_OK(Get("http://b.test/4"));

    // The pin for a.test now differs, so a new client is needed. Its creation fails once, and the
    // next request tries again with the new pin; b.test keeps its old one, since its address
    // hasn't been asked for again.
    address = "192.0.2.2";
    refusesClients = true;
    EXPECT_FAILS(Get("https://a.test/5"), FailureCode::Unspecified, "Error creating HTTP connection: No more clients");
    refusesClients = false;
    ASSERT_OK(Get("https://a.test/6"));
    EXPECT_THAT(clients, ElementsAre("a.test:443:192.0.2.1", "a.test:443:192.0.2.1 b.test:80:192.0.2.1",
                                     "a.test:443:192.0.2.2 b.test:80:192.0.2.1"));
}

TEST_F(Connections, FallsBackToHttpOnlyForListedHostsAtPrivateAddresses) {
    options.httpFallbackHosts = {"a.test"};
    options.requestHeaders = {{"authorization", "secret"}};
    // The fallback swaps the scheme and keeps an explicit port: 8443 stays, while the default goes
    // from 443 to 80.
    const struct {
        std::string url, address, sentUrl, pin;
    } cases[] = {
        {"https://a.test/x", "10.1.2.3", "http://a.test/x", "a.test:80:10.1.2.3"},
        {"https://a.test:8443/x", "10.1.2.3", "http://a.test:8443/x", "a.test:8443:10.1.2.3"},
        {"https://a.test/x", "192.0.2.1", "https://a.test/x", "a.test:443:192.0.2.1"},
        {"https://b.test/x", "10.1.2.3", "https://b.test/x", "b.test:443:10.1.2.3"},
        {"http://a.test/x", "10.1.2.3", "http://a.test/x", "a.test:80:10.1.2.3"},
    };
    for (const auto& expected : cases) {
        address = expected.address;
        Start();
        ASSERT_OK(Get(expected.url));
        EXPECT_EQ(requests.back().url, expected.sentUrl);
        EXPECT_EQ(clients.back(), expected.pin);
        // The authorization header is left out when the URL was changed to plain HTTP, but sent to
        // one that was HTTP from the start, as in the last case.
        EXPECT_EQ(requests.back().headers.back().first == "authorization", expected.sentUrl == expected.url);
    }
}

TEST_F(Connections, ARetryAtAPublicAddressReturnsToHttpsAndGoesBeforeNewRequests) {
    options.httpFallbackHosts = {"a.test"};
    options.connectionCount = 1;
    options.maxRetries = 1;
    address = "10.1.2.3";
    WaitableResult<std::string> second;
    // The first request queues a second, delivers 7 bytes and breaks off. With one connection, the
    // retry and the second then compete for the slot. The address has become public by then, so
    // the retry goes out over HTTPS.
    serve = [&](const HttpRequest& request) {
        if (requests.size() > 1) return request.onComplete(kOk);
        second = downloader->QueueFileDownload("https://a.test/second", nullptr);
        address = "192.0.2.1";
        bool pause = false;
        request.onData("partial", pause);
        request.onComplete({.curlCode = 56});
    };
    Start();
    ASSERT_OK(Get("https://a.test/first"));
    ASSERT_OK(second.Wait());

    const auto sentTo = [](const char* url) { return testing::Field(&HttpRequest::url, url); };
    EXPECT_THAT(requests, ElementsAre(sentTo("http://a.test/first"), sentTo("https://a.test/first"),
                                      sentTo("https://a.test/second")));
    using testing::FieldsAre, testing::_;
    // Each choice reports the slot's previous transfer: none, then the broken one with the 7 bytes
    // of "partial", then the successful retry. The last transfer has no later choice to report it.
    EXPECT_THAT(outcomes, ElementsAre(FieldsAre("", false, 0, 0), FieldsAre("10.1.2.3", false, 7, _),
                                      FieldsAre("192.0.2.1", true, 0, _)));
}

TEST_F(Connections, TransportErrorsGetTheirCodes) {
    // The codes are libcurl's: 6 is a failed lookup; 7, 28 and 56 are connection, timeout and
    // receive errors; 35, 60, 83 and 91 concern TLS.
    const std::pair<int32_t, FailureCode> cases[] = {
        {6, FailureCode::AddressResolution},      {7, FailureCode::DownloaderConnection},
        {28, FailureCode::DownloaderConnection},  {56, FailureCode::DownloaderConnection},
        {35, FailureCode::DownloaderServerError}, {60, FailureCode::DownloaderServerError},
        {83, FailureCode::DownloaderServerError}, {91, FailureCode::DownloaderServerError},
        {23, FailureCode::DownloaderClientError},
    };
    const TestIdentity authority = MakeAuthority("Issuer");
    HttpResponse response{.errorText = "Why", .certificates = {IssueCertificate(authority, "Subject").certificate}};
    serve = [&](const HttpRequest& request) { request.onComplete(response); };
    Start();
    for (const auto& [curlCode, code] : cases) {
        response.curlCode = curlCode;
        const Maybe<std::string> result = Get("https://a.test/x");
        ASSERT_TRUE(FailedWith(result, code, CheckedFormat("HTTP request failed with error code %1: Why", curlCode)));
        const FieldMap& fields = result.GetFailure().GetFields();
        EXPECT_THAT(fields, Contains(Pair("errorCode", curlCode)));
        if (code != FailureCode::DownloaderServerError) continue;
        EXPECT_THAT(fields, IsSupersetOf({Pair("certSubject", "/CN=Subject"), Pair("certIssuer", "/CN=Issuer")}));
        EXPECT_THAT(fields, Contains(Pair("certCount", 1u)));
        EXPECT_TRUE(fields.Get<std::string>("certSerial"));
    }
}

TEST_F(Connections, AFailedResolutionIsReportedAndRetried) {
    options.maxRetries = 1;
    chooseAddress = [](auto&&...) -> Maybe<std::string> { return Failure(FailureCode::AddressResolution, "No luck"); };
    Start();
    EXPECT_FAILS(Get("https://a.test/x"), FailureCode::AddressResolution, "1 retries: Error resolving a.test: No luck");
    // One retry makes two failed lookups before the download as a whole fails.
    EXPECT_THAT(Milestones(), ElementsAre("name_resolution_failed", "name_resolution_failed", "file_download_failed"));
    EXPECT_EQ(log.Records().at(0).Get<std::string>("hostname"), "a.test");
}

TEST_F(Connections, StoppingEndsAResolutionQuietly) {
    options.maxRetries = -1;
    WaitableResult<void> resolving;
    chooseAddress = [&](auto&, auto, auto&, const CancellationToken* stop) {
        resolving.SetValue();
        // This result never gets a value, so the stop token alone can end the wait.
        return WaitableResult<std::string>().Wait(stop);
    };
    const auto result = Start().QueueFileDownload("https://a.test/x", nullptr);
    ASSERT_OK(resolving.Wait());
    downloader.reset();
    EXPECT_FAILS(result.Wait(), FailureCode::Cancelled);
    EXPECT_THAT(Milestones(), testing::IsEmpty());
}

TEST_F(Connections, TheTimeSpentResolvingIsNoStall) {
    options.stallTimeoutSeconds = 1;
    SteadyTime resolved;
    chooseAddress = [&](auto&&...) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        resolved = SteadyNow();
        return Maybe<std::string>("192.0.2.1");
    };
    serve = [](const HttpRequest&) {};
    Start().QueueFileDownload("https://a.test/x", nullptr);
    ASSERT_TRUE(Eventually([&] { return log.Texts().size() > 1; }));
    EXPECT_EQ(log.Texts().at(1), "Cancelling stalled download request with ID 1");
    // The lookup takes half a second. Had the clock started before it, the stall would be found
    // about 0.5 seconds after resolved instead of at least 1.
    EXPECT_GE(SecondsSince(resolved), 1);
}

}  // namespace
}  // namespace Tarn::Testing
