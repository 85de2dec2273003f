#include "plugin/settings/Settings.h"

#include "plugin/settings/ProtectedHeaders.h"
#include "plugin/settings/Toggles.h"
#include "tests/plugin/PatcherFixture.h"

namespace Tarn::Client::QelPatch {
namespace {

class SettingsTest : public PatcherFixture {
protected:
    PluginBase& plugin = LoadBarePlugin();
};

TEST_F(SettingsTest, TheSpeedLimitIsSharedByEightConnectionsAndNeverWrapsAround) {
    for (const auto& [mbps, rate] : {std::pair{"0", 0u}, {"8", 125'000u}, {"34360", 536'870'911u}, {"-1", 0u}}) {
        SetInstallSetting("patcher/max_download_speed_mbps", mbps);
        EXPECT_EQ(Settings(plugin).MaxDownloadRate(), rate) << mbps;
    }
}

TEST_F(SettingsTest, AToggleIsOnWhenTheInstallsNumberIsBelowItsShare) {
    struct Case {
        const char* number;
        double percentage;
        bool on;
    };
    for (const Case test : {Case{"0", 0, false},
                            {"0", -50, false},
                            {"-1", 0, true},
                            {"2147483646", 50, true},
                            {"2147483647", 50, false},
                            {"4294967296", 99.99, false},
                            {"4294967296", 1e300, true}}) {
        SetInstallSetting("patcher/toggles/x", test.number);
        EXPECT_EQ(IsInRollout(plugin, "x", test.percentage), test.on) << test.number << " " << test.percentage;
    }
}

TEST_F(SettingsTest, AnInstallDrawsItsNumberOnceAndOnlyAmongTheToggles) {
    SetInstallSetting("patcher/toggles/x", R"("no number")");
    IsInRollout(plugin, "x", 50);
    const std::string drawn = InstallSetting("patcher/toggles/x");
    EXPECT_THAT(drawn, testing::EndsWith("u"));
    IsInRollout(plugin, "x", 50);
    EXPECT_EQ(InstallSetting("patcher/toggles/x"), drawn);

    IsInRollout(plugin, "../client_migrated", 50);
    EXPECT_THAT(RequestsTo("/data-store/v1/install-settings/patcher/toggles/..%2Fclient_migrated"), testing::SizeIs(2));
}

TEST(ProtectedHeadersTest, WithoutKeyMaterialNoHeaderIsSent) {
    EXPECT_THAT(DecryptHeaders({{"x-token", "AAAA"}}, {}, {}), testing::IsEmpty());
}

TEST(DeploymentTest, TheBuiltInManifestKeyIsReadable) { EXPECT_OK(LoadManifestKey(BuiltinDeployment())); }

}  // namespace
}  // namespace Tarn::Client::QelPatch
