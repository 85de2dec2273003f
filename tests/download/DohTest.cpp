/*
 * Covers DNS over HTTPS in two layers: turning a JSON answer into addresses, and asking several
 * endpoints over a TLS connection. The scripted server chooses its behaviour by the path of the
 * endpoint, so a test describes its endpoints by naming paths. A path the script doesn't know,
 * such as /silent, gets no answer.
 */
#include "download/DohAnswer.h"
#include "download/HttpClient.h"
#include "tests/support/Assertions.h"
#include "tests/support/ScriptedServer.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr char kAnswer[] = R"({"Status": 0, "Answer": [
    {"type": 28, "data": "2001:db8::1"}, {"type": 1, "data": "192.0.2.2"}, {"type": 5}, {"type": 1, "data": "192.0.2.1"}]})";

TEST(DohAnswerTest, ReadsTheRecordsOfOneType) {
    // Records keep their order, and those of another type are skipped without a look at their
    // data: the type 5 entry has none.
    EXPECT_THAT(*ParseDohAnswer(kAnswer, DnsRecordType::A), ElementsAre("192.0.2.2", "192.0.2.1"));
    EXPECT_THAT(*ParseDohAnswer(kAnswer, DnsRecordType::Aaaa), ElementsAre("2001:db8::1"));
}

TEST(DohAnswerTest, RefusesEveryOtherShape) {
    // The million brackets check that deep nesting is survived. 4294967297 is 2^32 + 1, which
    // would pass for type 1 if it were cut to 32 bits.
    const std::pair<std::string, std::string> cases[] = {
        {"", "The document is empty."},
        {std::string(500'000, '[') + std::string(500'000, ']'), "No Answer member"},
        {R"({"Status": 3})", "No Answer member"},
        {R"({"Answer": {}})", "Answer is not an array"},
        {R"({"Answer": [1]})", "Answer entry is not an object"},
        {R"({"Answer": [{}]})", "Answer entry has no type member"},
        {R"({"Answer": [{"type": 1.0}]})", "Answer entry type is not a number"},
        {R"({"Answer": [{"type": 4294967297}]})", "Answer entry type is not a number"},
        {R"({"Answer": [{"type": 1}]})", "Answer entry has no data member"},
        {R"({"Answer": [{"type": 1, "data": 1}]})", "Answer entry data is not a string"},
    };
    for (const auto& [body, message] : cases) {
        EXPECT_FAILS(ParseDohAnswer(body, DnsRecordType::A), FailureCode::Unspecified,
                     "Error parsing response: " + message);
    }
}

class DohLookupTest : public testing::Test {
protected:
    DohLookupTest() {
        server.SetScript([](const ServedRequest& request) -> Reply {
            if (request.target.starts_with("/good")) return {.body = kAnswer};
            if (request.target.starts_with("/alias")) return {.body = R"({"Answer": [{"type": 5, "data": "x"}]})"};
            // The body here and under /large is a usable answer, so the status and the length
            // alone are what rule them out.
            if (request.target.starts_with("/error")) return {.status = 500, .body = kAnswer};
            if (request.target.starts_with("/large")) return {.body = kAnswer + std::string(100'000, ' ')};
            if (request.target.starts_with("/endless")) return {.status = 200, .endless = true};
            if (request.target.starts_with("/nonsense")) {
                return {.body = R"({"Answer": [{"type": 1, "data": ""}, {"type": 1, "data": "10.0.0.1,10.0.0.2"}]})"};
            }
            return {.stall = true};
        });
    }

    Maybe<AddressList> LookUp(std::vector<std::string> endpoints) {
        for (std::string& endpoint : endpoints) endpoint = server.Url(endpoint);
        return ResolveHostname(&client, "cdn/a b", endpoints, PatchResolver::Protocol::DnsOverHttps, &token);
    }

    CancellationToken token;
    ScriptedServer server{"", Scheme::Https};
    // All endpoints are on one host here, so a stalled question must leave connections free for
    // the others.
    HttpClient client{{.caCertificates = {TestAuthority().certificate}, .maxHostConnections = 8}};
};

TEST_F(DohLookupTest, TakesTheFirstUsefulAnswerWithoutWaitingForTheRest) {
    ASSERT_OK_AND_ASSIGN(const AddressList addresses, LookUp({"/silent", "/alias", "/good"}));
    // The server sends the same body to both questions; each takes the records of its own type, so
    // no address comes twice.
    EXPECT_THAT(addresses, ElementsAre("192.0.2.2", "192.0.2.1", "2001:db8::1"));

    std::vector<std::string> questions;
    for (const ServedRequest& request : server.Requests()) {
        if (request.target.starts_with("/good")) questions.push_back(request.target);
        EXPECT_EQ(request.Header("accept"), "application/dns-json");
    }
    // The host name is escaped, so its slash and space can't change the URL.
    EXPECT_THAT(questions, ElementsAre("/good?name=cdn%2Fa%20b&type=A", "/good?name=cdn%2Fa%20b&type=AAAA"));
}

TEST_F(DohLookupTest, UselessAndOversizedAnswersGiveNoAddresses) {
    ASSERT_OK_AND_ASSIGN(const AddressList addresses, LookUp({"/alias", "/error", "/large", "/endless", "/nonsense"}));
    EXPECT_THAT(addresses, IsEmpty());
}

TEST_F(DohLookupTest, EndsWhenCancelledAndNeedsAClient) {
    server.SetScript([&](const ServedRequest&) {
        // The token is cancelled once a question has arrived, and the stalled reply leaves
        // cancellation to end the lookup.
        token.Cancel();
        return Reply{.stall = true};
    });
    EXPECT_FAILS(LookUp({"/silent"}), FailureCode::Cancelled);
    EXPECT_FAILS(DohLookup(nullptr, "cdn", {server.Url()}, nullptr), FailureCode::InvalidArgument,
                 "http can't be null");
}

}  // namespace
}  // namespace Tarn::Testing
