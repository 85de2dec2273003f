#include <cmath>

#include "core/Files.h"
#include "tests/plugin/PatcherFixture.h"

namespace Tarn::Client::QelPatch {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

class UpdateCheckTest : public PatcherFixture {
protected:
    std::string WriteRecord(const std::string& patchline, int version, const std::string& gameUrl) {
        std::string text = CheckedFormat(R"({"version": %1, "game_patch_url": "%2"})", version, gameUrl);
        WriteTestFile(cdn.Directory() + "/" + patchline + ".json", text);
        return text;
    }

    void AddRegion(const std::string& region, const std::string& patchline) {
        SetSystemSetting(
            "region_data/" + region + "/patcher",
            R"({"client_patcher": "chunking", "game_patcher": "chunking", "patchline": ")" + patchline + "\"}");
    }

    bool IsConnected() { return Call(HostMethod::Get, "status").value.FindField("connectedToPatchServer").GetBool(); }
};

TEST_F(UpdateCheckTest, TakesOnlyAHigherVersionUntilTheRegionChanges) {
    const std::string accepted = WriteRecord("live", 5, "");
    Start();
    EXPECT_TRUE(IsConnected());
    EXPECT_EQ(State(), "up to date");

    for (const int version : {5, 4}) {
        WriteRecord("live", version, server.Url() + "/releases/00000000000000AB.manifest");
        Check();
        EXPECT_EQ(State(), "up to date");
        EXPECT_EQ(ReadTestFile(install / "patchline.json"), accepted);
    }
    EXPECT_TRUE(Logged("the new version number (4) is older than the previous one (5)"));

    AddRegion("EU", "live");
    host.SetRegionLocale("EU", "en_US");
    EXPECT_FALSE(IsConnected());
    EXPECT_FALSE(IsFile(install / "patchline.json"));
    Settle();
    EXPECT_EQ(State(), "update available");
    EXPECT_THAT(TelemetryWith("event_name", "region_change"),
                ElementsAre(TextMap{{"event_name", "region_change"}, {"old_region", "NA"}, {"new_region", "EU"}}));
    EXPECT_THAT(TelemetryWith("event_name", "locale_change"), IsEmpty());
}

TEST_F(UpdateCheckTest, DropsTheAnswerForARegionThatWasLeft) {
    WriteRecord("live", 9, server.Url() + "/releases/00000000000000AB.manifest");
    const std::string wanted = WriteRecord("euw", 1, "");
    AddRegion("EU", "euw");

    Load();  // the answer's job cannot run before the region changes
    host.SetRegionLocale("EU", "en_US");
    host.jobs.Advance(10);
    Settle();
    EXPECT_EQ(State(), "up to date");
    EXPECT_EQ(ReadTestFile(install / "patchline.json"), wanted);
}

TEST_F(UpdateCheckTest, TheInstallOverridesTheUrlButNotTheStoredRecord) {
    const TestRelease pinned = cdn.Publish({{"game.bin", "pinned"}});
    cdn.Publish({{"game.bin", "latest"}});
    host.services.installSettings.Set("patcher/game_patch_url", MakeStringValue(pinned.manifestUrl));
    Start();
    Patch();
    EXPECT_EQ(ReadTree(install / "Game"), (FileTree{{"game.bin", "pinned"}}));
    EXPECT_EQ(ReadTestFile(install / "patchline.json"), ReadTestFile(cdn.Directory() + "/live.json"));
}

TEST_F(UpdateCheckTest, AFailedCheckIsLoggedAndLeavesNothingToPatchFrom) {
    Start();
    EXPECT_TRUE(Logged("Error getting published release information from CDN: "));
    EXPECT_THAT(server.Requests(), SizeIs(9));

    for (const std::string body : {"<html>", R"({"version": 2147483648})", R"({"toggles": {"a": "b"}})"}) {
        WriteTestFile(cdn.Directory() + "/live.json", body);
        Check();
        EXPECT_TRUE(Logged("Error parsing published release information: " + body + ": ")) << body;
    }
    EXPECT_FALSE(IsConnected());
    EXPECT_FALSE(IsFile(install / "patchline.json"));
    Post("partial-repair-request");
    EXPECT_EQ(ProductState().FindField("action").ToText(), "Idle");
}

TEST_F(UpdateCheckTest, RepeatsAtTheRefreshPeriodUntilItIsStopped) {
    WriteRecord("live", 1, "");
    // Each period, the one taken, and the warning of its replacement.
    const std::tuple<BindingValue, double, std::string> periods[] = {
        {Json("null"), 30, ""},
        {Json("300"), 300, ""},
        {Json("1.5"), 1.5, ""},
        {Json("0.001"), 1, "every 1 s, as the product refresh period of 0.001 s is shorter"},
        {Json("0.999"), 1, "every 1 s, as the product refresh period of 0.999 s is shorter"},
        {Json("0"), 30, "every 30 s, as the product refresh period of 0 is no finite positive number of seconds"},
        {Json("-5"), 30, "every 30 s, as the product refresh period of -5 is no finite positive number of seconds"},
        {MakeFloatValue(std::nan("")), 30, "the product refresh period of nan is no finite positive number"},
        // Beyond what the record's number takes, and so once the loss of the whole record, channel and all.
        {MakeFloatValue(INFINITY), 30, "every 30 s, as the product refresh period of inf is no finite positive"},
        {MakeStringValue("-inf"), 30, "every 30 s, as the product refresh period of -inf is no finite positive"},
        {MakeStringValue("1e400"), 30, "every 30 s, as the product refresh period of inf is no finite positive"}};
    for (const auto& [setting, seconds, warning] : periods) {
        const std::string name = Show(setting);
        host.services.systemSettings.Set("patcher/product_refresh_period", setting);
        Start();
        EXPECT_EQ(State(), "up to date") << name;
        // The clock moves only as the test moves it, so a check comes exactly at its time.
        server.ClearRequests();
        host.jobs.Advance(seconds - 0.01);
        Settle();
        EXPECT_THAT(server.Requests(), IsEmpty()) << name;
        host.jobs.Advance(0.02);
        Settle();
        EXPECT_THAT(server.Requests(), SizeIs(1)) << name;

        std::vector<std::string> warnings;
        for (const std::string& line : host.LogMessages()) {
            if (line.find("product refresh period") != std::string::npos) warnings.push_back(line);
        }
        if (warning.empty()) {
            EXPECT_THAT(warnings, IsEmpty()) << name;
        } else {
            EXPECT_THAT(warnings, ElementsAre(testing::HasSubstr(warning))) << name;
        }
        host.log.Take();
    }

    Post("stop-checking-request");
    host.jobs.Advance(1000);
    Settle();
    EXPECT_THAT(server.Requests(), SizeIs(1));
}

TEST_F(UpdateCheckTest, TheEndOfACheckIsNeverPublishedWithTheVerdictBeforeIt) {
    WriteRecord("live", 1, "");
    Start();
    WriteRecord("live", 2, server.Url() + "/releases/00000000000000AB.manifest");
    host.events.onResourceChange = [](const StandIn::ResourceChange& change) {
        if (change.data.FindField("action").GetString() != "Idle") return;
        EXPECT_TRUE(change.data.FindField("isUpdateAvailable").GetBool());
    };
    Check();
    EXPECT_EQ(host.events.Resource("/qel-patch/v1/products/qelric/state"), ProductState());
}

// The values are "open sesame" and "sesame\r\nx: y", encrypted by the openssl command.
TEST_F(UpdateCheckTest, SendsTheHeadersThatDecryptAndLogsNoValue) {
    const std::string key = "\x2b\x7e\x15\x16\x28\xae\xd2\xa6\xab\xf7\x15\x88\x09\xcf\x4f\x3c";
    deployment.headerKey = {.seed = 0x5A,
                            .initializationVector = "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff"};
    std::string& table = deployment.headerKey.table;
    for (const char byte : key) table += static_cast<char>(byte ^ (table.empty() ? 0x5A : table.back()));
    table.resize(64);
    SetSystemSetting("patcher/headers", R"({"x-token": "g/y6HbgTGcOTv3M=", "x-split": "n+msEvUFcbqK6DYM"})");
    SetCommandLine({"--verbose-patcher"});

    cdn.Publish({{"game.bin", "1"}});
    Start();
    Patch();
    EXPECT_THAT(server.Requests(), SizeIs(4)) << "record, manifest, bundle, record";
    for (const ServedRequest& request : server.Requests()) {
        EXPECT_EQ(request.Header("x-token"), "open sesame") << request.target;
        EXPECT_EQ(request.Header("x-split"), std::nullopt) << request.target;
    }
    EXPECT_TRUE(Logged("Dropping request header x-split"));
    EXPECT_FALSE(Logged("sesame"));
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
