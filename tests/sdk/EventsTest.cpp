#include "sdk/events/ResourcePublishing.h"
#include "tests/sdk/PluginFixture.h"

namespace Tarn::Testing {
namespace {

using Type = PluginResourceEventType;

TEST(ResourceNames, KeepTheLeadingSegments) {
    EXPECT_EQ(ResourceEventName("/qel-patch/v1/products/qelric/state"), "OnJsonApiEvent_qel-patch_v1_products");
    EXPECT_EQ(ResourceEventName("qel-platform-config/v1//namespaces/a/b/c"),
              "OnJsonApiEvent_qel-platform-config_v1_namespaces_a_b");
    EXPECT_EQ(ResourceEventName("/"), "OnJsonApiEvent");
}

TEST(ResourceNames, AStarTakesTheRestOfOneSegment) {
    for (const char* uri : {"/a/b", "/a/bcd"}) EXPECT_TRUE(MatchesResourcePattern("/a/*", uri)) << uri;
    for (const char* uri : {"/a/", "/a/b/c", "/a", "/b/c"}) EXPECT_FALSE(MatchesResourcePattern("/a/*", uri)) << uri;
    for (const char* uri : {"/a/b/c", "/a//c"}) EXPECT_TRUE(MatchesResourcePattern("/a/*/c", uri)) << uri;
    EXPECT_FALSE(MatchesResourcePattern("/a/*x", "/a/bx"));
}

class Events : public PluginTest {
protected:
    void Observe(const std::string& uri) {
        plugin.GetResourceObserver().ObserveResource(uri, [this, uri](const PluginResourceEvent& event) {
            seen.push_back(uri + ": " + PluginResourceEventTypeName(event.eventType) + " " + Show(event.data));
        });
    }

    std::vector<std::string> seen;
};

TEST_F(Events, APublishedResourceIsAnnouncedAndSentUnderBothNames) {
    PublishResource(plugin, Type::Update, "/a/b/c/d", Lamp{Colour::Green, 40});
    PublishResource(plugin, Type::Create, "/undeclared", Undeclared());
    PublishResource(plugin, Type{9}, "/", std::optional<Lamp>());

    EXPECT_THAT(host.notices.All(), ElementsAre("notify Update /a/b/c/d", "notify Unknown /"));
    for (const auto& [name, payload] : host.events.received.All()) seen.push_back(name + " " + Show(payload));
    const std::string lamp = "{data: {colour: 'Green', watts: 40u}, eventType: 'Update', uri: '/a/b/c/d'}";
    EXPECT_THAT(seen, ElementsAre("OnJsonApiEvent_a_b_c " + lamp, "OnJsonApiEvent " + lamp,
                                  "OnJsonApiEvent {data: null, eventType: 9, uri: '/'}"));
}

TEST_F(Events, ObserversGetTheCurrentValueAndThenEveryChange) {
    host.services.Serve("/a/b/c/d", Json("1"));
    Observe("/a/b/c/*");
    Observe("/a/b/c/d");
    Observe("/a/b/c/absent");
    Observe("/a/b/c/*");
    EXPECT_EQ(host.services.requests.All().size(), 2u);

    host.events.ChangeResource("a/b/c/d", Type::Update, Json("2"));
    host.events.ChangeResource("/a/b/c/e", Type::Delete, {});
    host.events.ChangeResource("/a/b/c/e/f", Type::Update, {});
    host.events.Deliver("OnJsonApiEvent_a_b_c", Json(R"({"uri": "/a/b/c/d", "eventType": "Nonsense"})"));
    EXPECT_THAT(seen, ElementsAre("/a/b/c/d: Create 1u", "/a/b/c/d: Update 2u", "/a/b/c/*: Update 2u",
                                  "/a/b/c/*: Delete null"));
}

TEST_F(Events, NeighboursShareOneSubscription) {
    ResourceObserver& observer = plugin.GetResourceObserver();
    observer.UnsubscribeResource("/a/b/c/never");
    observer.SubscribeResource("/a/b/c/1");
    observer.SubscribeResource("/a/b/c/2");
    observer.UnsubscribeResource("/a/b/c/1");
    EXPECT_THAT(host.notices.Take(), ElementsAre("observe /a/b/c/1", "subscribe OnJsonApiEvent_a_b_c 0"));
    observer.UnsubscribeResource("/a/b/c/2");
    EXPECT_THAT(host.notices.Take(), ElementsAre("unobserve /a/b/c/2", "unsubscribe OnJsonApiEvent_a_b_c"));
}

TEST_F(Events, AHandlerMayRemoveItself) {
    plugin.GetResourceObserver().ObserveResource("/a",
                                                 [this, last = std::string(100, 'x')](const PluginResourceEvent&) {
                                                     plugin.GetResourceObserver().UnsubscribeResource("/a");
                                                     plugin.GetResourceObserver().ClearHandlers();
                                                     seen.push_back(last);
                                                 });
    host.events.ChangeResource("/a", Type::Update, {});
    host.events.ChangeResource("/a", Type::Update, {});
    EXPECT_THAT(seen, ElementsAre(std::string(100, 'x')));
}

TEST_F(Events, ServiceProxyMessagesFindThoseWhoWait) {
    ServiceProxy& proxy = plugin.GetServiceProxy();
    const auto keep = [this](const PluginServiceProxyResponse& response) { seen.push_back(response.payload); };
    const auto send = [this](const char* event, const char* payload) {
        host.events.Deliver(
            event,
            Json(CheckedFormat(R"({"uuid": "u", "serviceName": "s", "methodName": "m", "payload": "%1"})", payload)));
    };

    send(kServiceProxyUuidEvent, "early");
    proxy.AddPendingRequest("u", keep);
    EXPECT_THAT(seen, IsEmpty());
    send(kServiceProxyMethodEvent, "replaced");
    proxy.AddPendingRequest("s.m", keep);
    send(kServiceProxyMethodEvent, "method");
    send(kServiceProxyMethodEvent, "unwanted");
    send(kServiceProxyAsyncEvent, "lost");
    proxy.SetAsyncHandler("s.m", keep);
    send(kServiceProxyAsyncEvent, "async");

    EXPECT_THAT(seen, ElementsAre("early", "method", "async"));
    EXPECT_THAT(host.LogMessages(),
                ElementsAre("test-lamps: Fulfilled service proxy request: u",
                            "test-lamps: Fulfilled service proxy request: s.m",
                            "test-lamps: Could not find registered handler for async service proxy event s.m"));
}

}  // namespace
}  // namespace Tarn::Testing
