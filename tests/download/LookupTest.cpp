/*
 * Tests the lookup of host names without depending on a DNS server. Names that the system can
 * answer alone go through ResolveHostname, as do malformed server addresses, which fail before any
 * query could help. The parts below it, LookUpBothFamilies and AwaitQuery, get small lambdas in
 * place of real queries.
 */
#include "download/Lookups.h"
#include "tests/support/Assertions.h"

namespace Tarn::Testing {
namespace {

using PatchResolver::Protocol;
using testing::ElementsAre;

// Only names that the system answers without asking a server.
TEST(LookupTest, TheSystemResolvesTheLocalHost) {
    ASSERT_OK_AND_ASSIGN(const AddressList addresses,
                         ResolveHostname(nullptr, "localhost", {}, Protocol::Dns, nullptr));
    EXPECT_EQ(addresses.at(0), "127.0.0.1");

    // One text for the address, although the system lists it for each kind of socket.
    EXPECT_THAT(ResolveHostname(nullptr, "2001:0db8::0001", {}, Protocol::DnsOverHttps, nullptr).ValueOr(),
                ElementsAre("2001:db8::1"));
}

TEST(LookupTest, OneMalformedNameServerFailsTheLookup) {
    // The valid server in front does not rescue the lookup. Port 65536 is one above the highest,
    // and brackets without a port, as in "[::1]", are refused too.
    for (const std::string server : {"", "dns.test", "127.0.0", "127.0.0.1:65536", "[::1]", "[::1]:x"}) {
        EXPECT_FAILS(ResolveHostname(nullptr, "cdn.test", {"127.0.0.1", server}, Protocol::Dns, nullptr),
                     FailureCode::Unspecified, "Error resolving addresses: Error parsing nameserver address " + server);
    }
}

TEST(LookupTest, OneFamilyIsEnough) {
    // Each family is the working one once, so a failure of the other must be ignored whichever of
    // them it is.
    for (const AddressFamily working : {AddressFamily::Ipv4, AddressFamily::Ipv6}) {
        const auto lookUp = [&](AddressFamily family) -> Maybe<AddressList> {
            if (family == working) return AddressList{"address"};
            return Failure("Refused");
        };
        EXPECT_THAT(LookUpBothFamilies(nullptr, lookUp).ValueOr(), ElementsAre("address"));
    }
}

TEST(LookupTest, AQueryThatNeverEndsTimesOutOrIsCancelled) {
    // Returning false says that the query is not done yet, so only the timeout or the token can
    // end the wait.
    const auto never = [](std::chrono::milliseconds) { return false; };
    EXPECT_FAILS(AwaitQuery(nullptr, never, std::chrono::milliseconds(1)), FailureCode::Unspecified,
                 "DNS resolution timed out");
    CancellationToken token;
    token.Cancel();
    EXPECT_FAILS(AwaitQuery(&token, never), FailureCode::Cancelled);
}

}  // namespace
}  // namespace Tarn::Testing
