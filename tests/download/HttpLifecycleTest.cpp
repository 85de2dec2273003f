/*
 * Checks how requests start, pause, get cancelled and complete in HttpClient, and in the last test
 * in a bare HttpTransfer. Stalled or endless replies from a local server hold a transfer open, so
 * that later requests are still pending when the test acts on them. Results come back through the
 * future in SentRequest or through callbacks, which run while the test thread goes on. Locals that
 * callbacks use must therefore outlive the client or the request.
 */
#include <curl/curl.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/Files.h"
#include "download/HttpTransfer.h"
#include "download/Networking.h"
#include "tests/download/Fetch.h"
#include "tests/support/Assertions.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;

bool IsReady(const SentRequest& sent) {
    return sent.response.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Checks readiness first, so that a request that wasn't cancelled fails the test instead of
// blocking it in get().
void ExpectCancelled(SentRequest& sent) {
    ASSERT_TRUE(IsReady(sent));
    const HttpResponse response = sent.response.get();
    EXPECT_TRUE(response.cancelled);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.errorText, "Cancelled");
    EXPECT_EQ(response.responseCode, 0);
}

std::vector<std::string> Targets(const ScriptedServer& server) {
    std::vector<std::string> targets;
    for (const ServedRequest& request : server.Requests()) targets.push_back(request.target);
    return targets;
}

TEST(HttpLifecycleTest, PendingRequestsStartInOrderOverOneConnection) {
    TempDirectory directory;
    ScriptedServer server;
    server.Enqueue({.stall = true});
    // A limit of 0 still lets one transfer run at a time, so the stalled first request holds up
    // the rest.
    HttpClient client({.maxConcurrentTransfers = 0});

    SentRequest first = client.SendRequest(Get(server.Url("/1")));
    SentRequest cancelled = client.SendRequest(Get(server.Url("/2")));
    // The folder "missing" doesn't exist, so this download fails before it reaches the server. It
    // must not block the requests behind it.
    client.SendRequest({.method = "GET", .url = server.Url("/3"), .downloadFilePath = directory / "missing/file"});
    client.SendRequest(Get(server.Url("/4")));
    SentRequest last = client.SendRequest(Get(server.Url("/5")));
    EXPECT_EQ(first.requestId, 1u);
    EXPECT_EQ(last.requestId, 5u);

    client.CancelRequest(cancelled.requestId);
    ExpectCancelled(cancelled);
    // An unknown ID is ignored.
    client.CancelRequest(99);
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_THAT(Targets(server), ElementsAre("/1"));

    server.ReleaseStalled();
    EXPECT_EQ(last.response.get().responseCode, 404);
    // /2 was cancelled while pending and /3 couldn't open its file, so the server saw neither.
    EXPECT_THAT(Targets(server), ElementsAre("/1", "/4", "/5"));
    EXPECT_EQ(server.Requests().back().connection, 1u);
}

TEST(HttpLifecycleTest, CancellingADownloadRemovesItsFileAndAdmitsTheNext) {
    TempDirectory directory;
    ScriptedServer server;
    server.Enqueue({.body = "0123456789", .stallAfter = 5});
    HttpClient client({.maxConcurrentTransfers = 1});
    SentRequest active =
        client.SendRequest({.method = "GET", .url = server.Url(), .downloadFilePath = directory / "part"});
    SentRequest next = client.SendRequest(Get(server.Url()));
    // Half of the 10 bytes are out, so the cancellation meets a transfer that is under way.
    ASSERT_TRUE(Eventually([&] { return server.BodyBytesSent() == 5; }));

    client.CancelRequest(active.requestId);
    ExpectCancelled(active);
    EXPECT_FALSE(IsFile(directory / "part"));
    // The cancelled transfer has given up the only slot, or this would wait forever.
    EXPECT_EQ(next.response.get().responseCode, 404);
}

TEST(HttpLifecycleTest, DestructionCancelsEverythingAndStartsNothing) {
    TempDirectory directory;
    WriteTestFile(directory / "kept", "starting a download would empty this");
    ScriptedServer server;
    server.Enqueue({.status = 200, .endless = true});
    auto client = std::make_unique<HttpClient>(HttpClient::Options{.maxConcurrentTransfers = 1});
    const HttpRequest download{.method = "GET", .url = server.Url(), .downloadFilePath = directory / "kept"};

    std::atomic<bool> receiving = false;
    SentRequest fromCallback;
    // The endless reply keeps the only slot busy until the client is destroyed. Its completion
    // then sends another request from inside the destructor. The callback captures the client
    // itself, because reset() clears the unique_ptr before it deletes the object.
    client->SendRequest({
        .method = "GET",
        .url = server.Url(),
        .onData = [&](std::string_view, bool&) { return receiving = true; },
        .onComplete = [&, &client = *client](HttpResponse) { fromCallback = client.SendRequest(download); },
    });
    SentRequest pending = client->SendRequest(download);
    // Makes sure that the first request is active and not merely pending when the client goes.
    ASSERT_TRUE(Eventually([&] { return receiving.load(); }));
    SentRequest queued = client->SendRequest(download);
    client.reset();

    for (SentRequest* sent : {&pending, &queued, &fromCallback}) ExpectCancelled(*sent);
    // Cancelling an active download removes its file, so a file that is still there shows that
    // none of these downloads started.
    EXPECT_TRUE(IsFile(directory / "kept"));
}

TEST(HttpLifecycleTest, EveryRequestOfManyThreadsCompletesOnce) {
    constexpr size_t kThreads = 4, kRequestsEach = 25;
    ScriptedServer server;
    // A multiset keeps duplicates, so a request that completed twice would show. The callbacks
    // insert without a lock, which relies on the client not running two of them at once.
    std::multiset<size_t> completed;
    {
        // The threads are declared after the client and so are joined before it is destroyed. Its
        // destruction completes whatever is left, and only then is the set read.
        HttpClient client({.maxConcurrentTransfers = 3});
        std::vector<std::jthread> threads;
        for (size_t thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&, thread] {
                for (size_t i = 0; i < kRequestsEach; ++i) {
                    HttpRequest request = Get(server.Url());
                    // Gives each request its own number from 0 to 99: request 3 of thread 2 is 2 *
                    // 25 + 3 = 53.
                    request.onComplete = [&, n = thread * kRequestsEach + i](HttpResponse) { completed.insert(n); };
                    const SentRequest sent = client.SendRequest(std::move(request));
                    // Mixes three fates: a request is left alone, cancelled at once, or waited
                    // for.
                    if (i % 3 == 1) client.CancelRequest(sent.requestId);
                    if (i % 3 == 2) sent.response.wait();
                }
            });
        }
    }
    EXPECT_EQ(completed.size(), kThreads * kRequestsEach);
    EXPECT_EQ(std::set(completed.begin(), completed.end()).size(), completed.size());
}

TEST(HttpLifecycleTest, APausedTransferLosesNothingAndCanStillFail) {
    const std::string contents = RandomBytes(200'000, 2);
    ScriptedServer server;
    HttpClient client({});
    for (const bool accept : {true, false}) {
        server.Enqueue({.body = accept ? contents : "short"});
        std::atomic<int> calls = 0;
        std::string received;
        HttpRequest request = Get(server.Url());
        request.onData = [&](std::string_view data, bool& pause) {
            // Only the first call pauses. Its data isn't stored, because libcurl delivers the same
            // data again after the transfer resumes.
            pause = ++calls == 1;
            if (!pause) received += data;
            // The pausing call has to return true in both rounds. Later calls return false in the
            // second round, which ends the transfer with a write error.
            return pause || accept;
        };
        SentRequest sent = client.SendRequest(request);
        ASSERT_TRUE(Eventually([&] { return calls > 0; }));
        // A whole request runs while the other is paused, which gives a wrong second call the time
        // to happen.
        client.SendRequest(Get(server.Url())).response.wait();
        EXPECT_EQ(calls, 1);

        client.ResumeRequest(sent.requestId);
        EXPECT_EQ(sent.response.get().curlCode, accept ? CURLE_OK : CURLE_WRITE_ERROR);
        EXPECT_TRUE(!accept || received == contents);
    }
}

TEST(HttpLifecycleTest, ARequestCanBePausedBeforeItStarts) {
    ScriptedServer server;
    for (const bool startPaused : {true, false}) {
        // WaitForRequests() counts from the start again in the second round.
        server.ClearRequests();
        server.Enqueue({.stall = true});
        server.Enqueue({.body = "abc"});
        HttpClient client({.maxConcurrentTransfers = 1});
        client.SendRequest(Get(server.Url()));
        SentRequest sent = client.SendRequest({.method = "GET", .url = server.Url(), .startPaused = startPaused});
        if (!startPaused) client.PauseRequest(sent.requestId);
        client.CancelRequest(0);  // returns once the commands before it have been handled
        ASSERT_TRUE(server.WaitForRequests(1));
        server.ReleaseStalled();

        // A paused request is still sent once it has a slot. Only its response is held back until
        // it is resumed.
        ASSERT_TRUE(server.WaitForRequests(2));
        EXPECT_EQ(sent.response.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        client.ResumeRequest(sent.requestId);
        EXPECT_EQ(sent.response.get().body, "abc");
    }
}

TEST(HttpLifecycleTest, ATransferThatLibcurlRefusesCompletesWithAFailure) {
    InitializeNetworking();
    const ClientSetup setup({});
    HttpTransfer transfer(1, Get("http://127.0.0.1:1/"));
    std::future<HttpResponse> future = transfer.GetFuture();
    // There is no multi handle to add the transfer to, so the address is never contacted. The
    // future must be fulfilled all the same, or its owner would wait forever.
    EXPECT_FALSE(transfer.Start(setup, nullptr));

    const HttpResponse response = future.get();
    EXPECT_EQ(response.curlCode, CURLE_FAILED_INIT);
    EXPECT_THAT(response.errorText, testing::StartsWith("Error adding transfer handle"));
}

}  // namespace
}  // namespace Tarn::Testing
