#include "tests/sdk/PluginFixture.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

using StandIn::StandInHost;

std::string SamplePath() { return ProgramDirectory() + "/" + StandIn::PluginFileName("sample-plugin"); }

TEST(SamplePluginDeathTest, AnOldHostEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::ignore = StandInHost({.version = {18, 2, 9}}).Load(SamplePath(), "load_sample"),
                 "sample which supports plugin API 18.3.0 is not compatible with core's plugin API 18.2.9");
}

TEST(SamplePlugin, AnswersCallsWithArgumentsFromEverySourceAndBodyType) {
    StandInHost host({.version = {18, 9, 5}});
    ASSERT_OK(host.Load(SamplePath(), "load_sample"));
    const HostBlock block = host.GetBlock();
    EXPECT_EQ(FormatPluginApiVersion({block.versionMajor, block.versionMinor, block.versionPatch}), "18.3.0");
    EXPECT_STREQ(block.shortName, "sample");
    ASSERT_TRUE(host.Initialize());
    EXPECT_EQ(Show(host.Call(Get, "/sample/v1/rooms")), "404 Not found");

    const std::pair<std::string, std::string> bodies[] = {
        {"application/json", R"(["bed"])"},
        {"application/vnd.api+json", R"(["bed"])"},
        {"application/x-yaml", "- bed"},
        {"application/x-msgpack", "\x91\xA3\x62\x65\x64"},
    };
    const std::string room = "{floor: 2u, id: 'a b', lit: true, owner: 'Kim', things: ['bed']}";
    for (const auto& [contentType, body] : bodies) {
        const StandIn::PluginCall call{
            Put, "/sample/v1/rooms/a%20b?lit=true", {{{}, Json("2")}}, {{"owner", "Kim"}}, contentType, body};
        EXPECT_EQ(Show(host.Call(call)), "null") << contentType;
        EXPECT_EQ(Show(host.Call(Get, "/sample/v1/rooms").value.Elements().back()), room) << contentType;
    }
    EXPECT_EQ(host.events.ChangesOf("/sample/v1/rooms/a b").size(), std::size(bodies));
    EXPECT_EQ(Show(host.events.Resource("/sample/v1/rooms/a b")), room);
}

TEST(SamplePlugin, RunsShutsDownAndUnloadsTimeAfterTime) {
    StandInHost host;
    for (uint64_t run = 1; run <= 3; ++run) {
        ASSERT_OK(host.Load(SamplePath(), "load_sample"));
        ASSERT_TRUE(host.Initialize());
        if (run > 1) host.jobs.Advance(2.5 * 3600);
        host.SetRegionLocale("EU", "de_DE");
        host.Shutdown();

        EXPECT_EQ(host.services.installSettings.Get("sample/ticks"), MakeUnsignedValue(2 * (run - 1)));
        EXPECT_THAT(host.LogMessages(), testing::Each("Start 1 of this library"));
        EXPECT_EQ(host.LogMessages().size(), run);
        EXPECT_THAT(host.jobs.PendingLabels(), IsEmpty());
        EXPECT_EQ(Show(host.Call(Get, "/sample/v1/rooms")), "404 No such endpoint");
    }
    EXPECT_EQ(Show(host.events.Resource("/sample/v1/clock")), "4u");
    EXPECT_EQ(host.services.telemetry.All().at(0).fields.at("is"), "en_US");
    EXPECT_EQ(host.services.telemetry.All().at(1).fields.at("is"), "de_DE");
}

TEST(SamplePlugin, TheHostSaysWhyItCannotLoad) {
    StandInHost host;
    EXPECT_FAILS(host.Load(SamplePath(), "load_other"), FailureCode::Unspecified, "doesn't export load_other");
    EXPECT_THAT(Succeeded(host.Load(SamplePath() + ".missing", "load_sample")).message(), HasSubstr("Couldn't load"));
    EXPECT_FALSE(host.Initialize());
}

}  // namespace
}  // namespace Tarn::Testing
