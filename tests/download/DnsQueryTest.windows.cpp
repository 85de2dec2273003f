#include "core/windows/Win32.h"
#include "download/Lookups.h"
#include "tests/support/Assertions.h"

namespace Tarn::Testing {
namespace {

// Windows asks name servers on port 53 only, so there is no test with a server of our own.
TEST(DnsQueryTest, TheBlockingFormCannotAskIpv6Servers) {
    const UniqueLibrary library = LoadSystemLibrary(L"dnsapi.dll");
    if (GetProcAddress(library.get(), "DnsCancelQuery")) GTEST_SKIP() << "This system has the asynchronous form";
    EXPECT_FAILS(CustomServerLookup("cdn.test", {"::1"}, nullptr), FailureCode::Unspecified,
                 "No IPv4 nameservers were provided for custom lookup");
}

}  // namespace
}  // namespace Tarn::Testing
