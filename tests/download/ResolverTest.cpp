/*
 * Drives the resolver with scripted lookups in place of real DNS, so that the order of its
 * attempts, its log and its results can be checked exactly. The fixture hands out one prepared
 * result per lookup and records which servers and protocol were asked for. The last test bypasses
 * that helper, because it needs a lookup that stays running while others queue behind it.
 */
#include "download/Resolver.h"

#include <atomic>

#include "tests/support/Assertions.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

using PatchResolver::Protocol;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

class ResolverTest : public testing::Test {
protected:
    // Resolves a name with lookups that give these results in turn.
    Maybe<AddressList> Resolve(const std::string& hostname, std::vector<Maybe<AddressList>> results) {
        // Captures locals by reference, which holds only because Resolve below waits for the
        // result before it returns.
        const auto lookUp = [&](HttpClient* http, const std::string&, const std::vector<std::string>& servers,
                                Protocol protocol, const CancellationToken*) {
            // An HTTP client is expected on every lookup, plain DNS included, exactly when
            // DNS-over-HTTPS URLs are configured.
            EXPECT_EQ(http == nullptr, options.fallbackDohUrls.empty());
            asked.emplace_back(servers, protocol);
            // The lookup just recorded picks its result, so the first takes index 0. One lookup
            // more than the test foresaw makes at() throw.
            return results.at(asked.size() - 1);
        };
        asked.clear();
        log.Clear();
        return Resolver(options, log.GetLogger(), lookUp).Resolve(hostname).Wait();
    }

    ClientOptions options{.fallbackNameServers = {"ns1", "ns2"}, .fallbackDohUrls = {"doh"}};
    std::vector<std::pair<std::vector<std::string>, Protocol>> asked;
    LogRecorder log;
    const AddressList found{"192.0.2.1", "2001:db8::1"};
};

TEST_F(ResolverTest, AnAddressNeedsNoLookup) {
    for (const char* address : {"10.0.0.1", "::1"}) {
        EXPECT_THAT(*Resolve(address, {}), ElementsAre(address));
        EXPECT_THAT(log.Texts(), IsEmpty());
    }
}

TEST_F(ResolverTest, StopsAtTheFirstMethodThatFindsAnAddress) {
    EXPECT_EQ(*Resolve("cdn", {found}), found);
    EXPECT_EQ(log.Texts().size(), 2u);

    // An empty list is no failure in itself, yet it moves the resolver on to the next method as a
    // failure does.
    EXPECT_EQ(*Resolve("cdn", {AddressList(), found}), found);
    EXPECT_EQ(log.Events("resolver.dns_fallback").at(0).Get<std::string>("hostname"), "cdn");

    EXPECT_EQ(*Resolve("cdn", {Failure("No route"), AddressList(), found}), found);
    // The empty server list of the first lookup stands for the system's default name resolution.
    EXPECT_EQ(asked, (decltype(asked){{{}, Protocol::Dns},
                                      {options.fallbackNameServers, Protocol::Dns},
                                      {options.fallbackDohUrls, Protocol::DnsOverHttps}}));
    EXPECT_THAT(log.Texts(),
                ElementsAre("Resolving hostname cdn", "Error performing default name resolution for cdn: No route",
                            "Resolving hostname cdn using fallback DNS servers: ns1 ns2",
                            "Error performing fallback name resolution for cdn: No addresses found",
                            "Resolving hostname cdn using fallback DNS-over-HTTPS servers: doh",
                            "Performed fallback DNS-over-HTTPS name resolution for hostname cdn",
                            testing::AllOf(StartsWith("Resolved hostname cdn in "),
                                           testing::EndsWith(" secs: 192.0.2.1, 2001:db8::1"))));
    EXPECT_EQ(log.Events("resolver.doh_fallback").size(), 1u);
}

TEST_F(ResolverTest, TheLastAttemptIsTheResultAsItWasGiven) {
    EXPECT_EQ(Resolve("cdn", {Failure("1"), Failure("2"), Failure("3")}).GetFailure().Message(), "3");
    // Cancellation ends the attempts: a third lookup would find no result here, though
    // DNS-over-HTTPS is still configured.
    EXPECT_FAILS(Resolve("cdn", {Failure("1"), MakeCancelledFailure()}), FailureCode::Cancelled);
    // With no fallback set, the single lookup is also the last, so its empty list comes back as a
    // success.
    options = {};
    EXPECT_THAT(*Resolve("cdn", {AddressList()}), IsEmpty());
}

TEST_F(ResolverTest, StoppingCancelsRunningQueuedAndLaterRequests) {
    std::atomic<int> lookups = 0;
    Resolver resolver(options, {}, [&](HttpClient*, auto&, auto&, Protocol, const CancellationToken* token) {
        ++lookups;
        // Keeps the first lookup running until the stop, so that the second request can't start.
        EXPECT_TRUE(Eventually([&] { return token->IsCancelled(); }));
        return Maybe<AddressList>(MakeCancelledFailure());
    });
    const auto running = resolver.Resolve("a");
    const auto queued = resolver.Resolve("b");
    // Without this wait the stop could come before the first lookup has begun, and the count below
    // would be 0.
    ASSERT_TRUE(Eventually([&] { return lookups == 1; }));
    resolver.Stop();
    // A second stop must do no harm.
    resolver.Stop();

    // The request for "c" is made here, after the stop, and must be ready at once like the other
    // two.
    for (const auto& result : {running, queued, resolver.Resolve("c")}) {
        ASSERT_TRUE(result.IsReady());
        EXPECT_FAILS(result.Wait(), FailureCode::Cancelled);
    }
    EXPECT_EQ(lookups, 1);
}

}  // namespace
}  // namespace Tarn::Testing
