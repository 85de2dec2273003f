// The plug-in in the stand-in host, with an empty install and a CDN over loopback; link qel_test_plugin.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/settings/Deployment.h"
#include "sdk/PluginBase.h"
#include "tests/support/Assertions.h"
#include "tests/support/BindingValues.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCdn.h"
#include "tests/support/TestData.h"
#include "tools/host/StandInHost.h"

namespace Tarn::Client::QelPatch {

using namespace Testing;

// Trusts the test key, and names no address off the machine whatever the build's own settings are.
Deployment TestDeployment();

// The region "NA" with the patchline "live" chooses the patcher for both components, and the client is migrated. A test
// changes the settings and publishes, and then calls Load or Start:
//
//     cdn.Publish({{"game.bin", "…"}});
//     Start();
//     Patch();
//     EXPECT_EQ(State(), "up to date");
class PatcherFixture : public testing::Test {
protected:
    PatcherFixture();
    ~PatcherFixture() override;

    void SetCommandLine(const std::vector<std::string>& arguments);
    void SetSystemSetting(const std::string& key, std::string_view json);
    void SetInstallSetting(const std::string& key, std::string_view json);
    // As Show writes it; "null" when it isn't set.
    std::string InstallSetting(const std::string& key) const;

    // Makes the files the client's current release. `cdn` itself publishes the game.
    TestRelease PublishClient(const FileTree& files);

    // Each of these first shuts down a plug-in that is there, as a restart of the client does.
    void Register();
    // Registers and initialises.
    void Load();
    // Loads, starts checking, shows the window, and waits until the installs are verified and the check has ended.
    void Start();
    // Loads a plug-in that has nothing but the API types, for testing one collaborator by itself.
    PluginBase& LoadBarePlugin();

    // The path is below "/qel-patch/v1/".
    StandIn::CallOutcome Call(HostMethod method, const std::string& path);
    // One of the product's requests, such as "start-patching-request".
    void Post(const std::string& request);
    // Runs the host until the product is idle.
    void Settle();
    // Both post their request and settle.
    void Check();
    void Patch();

    BindingValue ProductState();
    // The action while there is one; otherwise "up to date", "update available" or "unknown".
    std::string State();
    // The notificationId of each, oldest first.
    std::vector<std::string> NotificationIds();

    // Makes the CDN hold back bundles until EndStall, posts the request and waits for the first stall.
    void PostAndStall(const std::string& request);
    void EndStall();

    // The arguments of each request that the plug-in has sent to the host's URL, as Show writes them.
    std::vector<std::string> RequestsTo(const std::string& url) const;
    // The fields of the telemetry events that have this field.
    std::vector<TextMap> TelemetryWith(const std::string& key, const std::string& value) const;
    bool Logged(const std::string& part) const;

    TempDirectory install;  // the working directory while the test runs
    TestCdn cdn;
    ScriptedServer server{cdn.Directory()};
    Deployment deployment = TestDeployment();
    StandIn::StandInHost host;

private:
    const std::filesystem::path previousDirectory_ = std::filesystem::current_path();
};

}  // namespace Tarn::Client::QelPatch
