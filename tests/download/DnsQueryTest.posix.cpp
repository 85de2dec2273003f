/*
 * Sends DNS queries to small name servers run by the test and checks how their replies become
 * address lists. A server's handler is given the record type and returns a reply code with raw
 * records, or nothing to stay silent.
 */
#include "download/Lookups.h"
#include "tests/support/Assertions.h"
#include "tests/support/NameServer.h"

namespace Tarn::Testing {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

TEST(DnsQueryTest, AsksTheServersInTurnForBothFamilies) {
    const NameServer refusing([](DnsRecordType) { return DnsReply{kRefused}; });
    const NameServer working([](DnsRecordType type) {
        // The s suffix keeps the zero bytes inside these literals, which would otherwise end the
        // string.
        if (type == DnsRecordType::A) return DnsReply{0, {"\xC0\0\2\7"s, "\xC0\0\2\1"s}};
        return DnsReply{0, {"\x20\x01\x0D\xB8"s + std::string(11, '\0') + "\1"}};
    });
    EXPECT_THAT(CustomServerLookup("cdn.test", {refusing.Address(), working.Address()}, nullptr).ValueOr(),
                ElementsAre("192.0.2.7", "192.0.2.1", "2001:db8::1"));
    EXPECT_FAILS(CustomServerLookup("cdn.test", {refusing.Address()}, nullptr), FailureCode::Unspecified,
                 "Error resolving addresses: ");
}

TEST(DnsQueryTest, ANameWithoutAddressesIsNoFailure) {
    const NameServer server([](DnsRecordType type) { return DnsReply{type == DnsRecordType::A ? kNoSuchName : '\0'}; });
    for (const AddressFamily family : {AddressFamily::Ipv4, AddressFamily::Ipv6}) {
        // Both replies, no such name for A and no records for AAAA, give an empty list.
        ASSERT_OK_AND_ASSIGN(const AddressList addresses,
                             DnsQueryWithServers("cdn.test", {server.Address()}, family, nullptr));
        EXPECT_TRUE(addresses.empty());
    }
}

TEST(DnsQueryTest, CancellingEndsTheWaitForASilentServer) {
    CancellationToken token;
    const NameServer server([&](DnsRecordType) {
        // Cancelling from the handler means that the question has already gone out when the token
        // changes.
        token.Cancel();
        return std::nullopt;
    });
    EXPECT_FAILS(CustomServerLookup("cdn.test", {server.Address()}, &token), FailureCode::Cancelled);
}

}  // namespace
}  // namespace Tarn::Testing
