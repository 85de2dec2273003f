#include "sdk/ExternalWebRequest.h"

#include "tests/sdk/PluginFixture.h"

namespace Tarn::Testing {
namespace {

using testing::FieldsAre;

class ExternalWeb : public PluginTest {
protected:
    ExternalWebCallback Keep() {
        return [this](const ExternalWebResult& result) { results.push_back(result); };
    }

    std::vector<ExternalWebResult> results;
};

TEST_F(ExternalWeb, AddsAUserAgentUnlessThereIsOne) {
    SendExternalGetRequest(plugin, "http://a/", Keep(), 7, {{"accept", "*"}});
    ExternalWebRequest(plugin, {Post, "http://b/", {{"User-Agent", "mine"}}, "body", 0, 0}, Keep());
    EXPECT_THAT(host.web.requests.All(),
                ElementsAre(FieldsAre(Get, "http://a/", TextMap{{"accept", "*"}, {"user-agent", plugin.GetUserAgent()}},
                                      "", 7u, 1),
                            FieldsAre(Post, "http://b/", TextMap{{"User-Agent", "mine"}}, "body", 0u, 0)));
    EXPECT_THAT(results, IsEmpty());
    host.jobs.RunDueJobs();
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(ExternalWeb, ReportsTheResponseOrTheHostsError) {
    host.web.answer = [](const ExternalWebRequestParams& request) {
        return StandIn::WebAnswer{std::stoi(request.url), 503, {{"a", "b"}}, "text"};
    };
    for (const char* code : {"0", "-1", "2", "5", "-2"}) SendExternalGetRequest(plugin, code, Keep());
    host.jobs.RunDueJobs();

    const auto failed = [](int32_t code) { return FieldsAre(code, 0u, "text", IsEmpty(), 0u); };
    EXPECT_THAT(results, ElementsAre(FieldsAre(0, 503u, "", TextMap{{"a", "b"}}, 0u), failed(-1), failed(2), failed(1),
                                     failed(1)));
}

// The stand-in host never answers this badly, so these completions come from a table of the test's own.
TEST_F(ExternalWeb, CopesWithFaultyCompletions) {
    static int releases;
    releases = 0;
    CoreApi core{};
    core.subscribeEvent = [](auto...) {};
    core.unsubscribeEvent = [](auto...) {};
    core.sendExternalWebRequest = [](auto, ExternalWebResponseRecord* response,
                                     const ExternalWebRequestRecord* request) {
        *response = {.status = 200, .headers = {nullptr, 1}, .release = [](auto) { ++releases; }};
        request->complete(request->context, ViewOf(request->url) == "abandoned" ? nullptr : response);
    };
    const HostApi api{&core};
    StandIn::StandInHost other;
    ScriptedPlugin& faulty = RegisterScripted(other);
    other.GetBlock().entries->init(other.GetBlock().plugin, &api);

    SendExternalGetRequest(faulty, "abandoned", Keep());
    SendExternalGetRequest(faulty, "headless", Keep());
    EXPECT_THAT(results,
                ElementsAre(FieldsAre(ExternalWebResult::kFailed, 200u,
                                      "Error converting response for GET headless: headers was null", IsEmpty(), 0u)));
    EXPECT_EQ(releases, 1);
}

}  // namespace
}  // namespace Tarn::Testing
