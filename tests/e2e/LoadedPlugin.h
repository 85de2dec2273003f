#pragma once

// The built library, loaded through its export by the stand-in host, in an install of the test's own that is the
// working directory, as qel-host runs in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/Files.h"
#include "data/Path.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"
#include "tools/host/command/HostSetup.h"
#include "tools/host/command/PatchSession.h"

namespace Tarn::Testing {

class LoadedPluginTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_OK(StandIn::EnterInstall(install.Path())); }

    void TearDown() override {
        session.reset();
        host.reset();
        std::filesystem::current_path(startDirectory);
    }

    // Loads the plug-in afresh, without initialising it, with the settings of the maps set over those of the setup.
    Maybe<void> LoadHost() {
        session.reset();
        host.reset();
        host.emplace(StandIn::MakeHostOptions(setup));
        TARN_TRY(StandIn::ConfigurePatcher(*host, setup));
        for (const auto& [key, value] : installSettings) host->services.installSettings.Set(key, value);
        for (const auto& [key, value] : systemSettings) host->services.systemSettings.Set(key, value);
        return host->Load(JoinPath(ProgramDirectory(), StandIn::PluginFileName(StandIn::kPatcherName)),
                          StandIn::kPatcherExport);
    }

    bool GameIs(const FileTree& files) const { return ReadTree(install / "Game") == files; }

    const std::filesystem::path startDirectory = std::filesystem::current_path();
    const TempDirectory install;
    ServedCdn cdn;
    StandIn::PatcherSetup setup{.channel = cdn.Url()};
    std::map<std::string, BindingValue> installSettings;  // set over those of the setup
    std::map<std::string, BindingValue> systemSettings;   // likewise

    StandIn::HostLog log{""};
    std::optional<StandIn::StandInHost> host;
    std::optional<StandIn::PatchSession> session;
};

}  // namespace Tarn::Testing
