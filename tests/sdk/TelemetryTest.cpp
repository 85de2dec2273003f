#include "sdk/TelemetryEventData.h"
#include "tests/sdk/PluginFixture.h"

namespace Tarn::Testing {
namespace {

using Telemetry = PluginTest;
using testing::FieldsAre;

TEST_F(Telemetry, CommonFieldsGoWithEveryEventAndWin) {
    int count = 0;
    TelemetryEventData data(plugin.GetTelemetrySender(), "silo__", "p");
    data.Add("kind", "first");
    data.Add("kind", "second");
    data.Add("count", [&] { return std::to_string(++count); });

    EXPECT_OK(data.Send("x", {{"a", "1"}}).get());
    data.SendV3("y", {{"p.kind", "extra"}});
    EXPECT_THAT(host.services.telemetry.All(),
                ElementsAre(FieldsAre("v1", "silo__x", TextMap{{"a", "1"}, {"p.count", "1"}, {"p.kind", "second"}}),
                            FieldsAre("v3", "silo__y", TextMap{{"p.count", "2"}, {"p.kind", "second"}})));
    EXPECT_THAT(host.LogMessages(), ElementsAre(R"(eventData key collision, eventName="y" key="p.kind")"));
}

TEST_F(Telemetry, AnSliEventNamesItsKindAndSource) {
    plugin.GetTelemetrySender().SendSliEventOnce(SliKind::Sli, "start", SliSource::Client);
    plugin.GetTelemetrySender().SendSliEventOnce(SliKind{2}, "odd", SliSource::Metric, {{"a", "1"}});
    const auto requests = host.services.requests.All();
    EXPECT_EQ(requests.at(0).url, "/telemetry/v1/sli/send-event-once/start");
    EXPECT_EQ(requests.at(0).arguments, Json(R"(["sli", "client", {}])").Elements());
    EXPECT_EQ(requests.at(1).arguments, Json(R"(["", "metric", {"a": "1"}])").Elements());
}

TEST_F(Telemetry, TheFutureHoldsTheHostsError) {
    host.services.Handle(Post, "/telemetry/{+rest}", [](const auto&) { return RemotingError{503, "Down"}; });
    EXPECT_FAILS(plugin.GetTelemetrySender().SendTelemetryEventAsync("x", {}).get(), FailureCode{503}, "Down");
}

}  // namespace
}  // namespace Tarn::Testing
