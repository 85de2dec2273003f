#include <stdexcept>

#include "tests/sdk/PluginFixture.h"

namespace Tarn::Testing {
namespace {

TEST(PluginIdentity, ServesHostsOfItsMajorVersionThatAreNoOlder) {
    const PluginApiVersion own{18, 3, 1};
    for (const PluginApiVersion& host : {own, {18, 3, 7}, {18, 4, 0}}) EXPECT_TRUE(IsPluginApiCompatible(own, host));
    for (const PluginApiVersion& host : {PluginApiVersion{18, 3, 0}, {18, 2, 9}, {17, 9, 9}, {19, 3, 1}}) {
        EXPECT_FALSE(IsPluginApiCompatible(own, host)) << FormatPluginApiVersion(host);
    }
    EXPECT_EQ(FormatPluginApiVersion({1, 2, 3, "rc1", "42"}), "1.2.3-rc1+42");
    EXPECT_EQ(FormatPluginApiVersion({1, 2, 3, "", "42"}), "1.2.3+42");
}

TEST_F(PluginTest, TheFullNameFollowsTheType) {
    EXPECT_EQ(plugin.GetNameRecord().fullName, "tcx-be-test-lamps");
    EXPECT_EQ(GetFullNameFromShortNameAndType("x", {"frontend"}), "tcx-fe-x");
    EXPECT_EQ(GetFullNameFromShortNameAndType("x", {"Backend"}), "tcx-xx-x");
    EXPECT_THAT(host.LogMessages(), ElementsAre(HasSubstr(R"(("x", "Backend:") called with an unknown type)")));
}

TEST_F(PluginTest, EveryLevelIsLoggedToTheFirstHostButExtraRecordsAreNot) {
    StandIn::StandInHost second;
    RegisterScripted(second);
    second.Initialize();

    LogPrintf(LogLevel::Okay, LogCategory::kNetwork, "%d%%", 5);
    LogPrintf(LogLevel::Error, LogCategory::kExtra, "extra");
    LogPrintf(LogLevel::Error, LogCategory::kDebug, "error");
    EXPECT_THAT(host.log.All(),
                ElementsAre(testing::FieldsAre(LogLevel::Okay, "5%"), testing::FieldsAre(LogLevel::Error, "error")));
    EXPECT_THAT(second.log.All(), IsEmpty());
}

TEST(PluginLifecycle, InitializeReportsWhatTheHookDid) {
    StandIn::StandInHost host({.version = {18, 4, 2}});
    ScriptedPlugin& plugin = RegisterScripted(host);
    plugin.initialize = [] { return false; };
    EXPECT_FALSE(host.Initialize());
    EXPECT_EQ(plugin.GetUserAgent(), "TarnClient/18.4.2 (test-lamps)");

    RegisterScripted(host).initialize = []() -> bool { throw std::runtime_error("boom"); };
    EXPECT_FALSE(host.Initialize());
    EXPECT_THAT(host.LogMessages(), ElementsAre("Exception in initialization: boom"));
}

TEST(PluginLifecycle, ShutdownNeedsNoInitialize) {
    bool stopped = false;
    StandIn::StandInHost host;
    RegisterScripted(host).stop = [&] { stopped = true; };
    host.Shutdown();
    EXPECT_TRUE(stopped);
    EXPECT_THAT(host.notices.All(), IsEmpty());
}

TEST_F(PluginTest, ShutdownEndsEverySubscriptionEvenWhenTheHookThrows) {
    plugin.GetResourceObserver().SubscribeResource("/a");
    plugin.stop = [] { throw std::runtime_error("boom"); };
    host.notices.Take();
    host.Shutdown();
    EXPECT_THAT(
        host.notices.All(),
        testing::UnorderedElementsAre("unsubscribe OnJsonApiEvent_a", "unsubscribe OnServiceProxyUuidEvent",
                                      "unsubscribe OnServiceProxyMethodEvent", "unsubscribe OnServiceProxyAsyncEvent"));
}

}  // namespace
}  // namespace Tarn::Testing
