#include "tools/host/command/HostSetup.h"

#include <filesystem>

#include "core/Files.h"
#include "core/NativePath.h"
#include "data/PatchDiskFileSystem.h"
#include "data/Path.h"

namespace Tarn::StandIn {
namespace {

// The plug-in takes the working directory for the install only when this is there.
constexpr const char* kClientExecutable = "QelricClient.exe";

}  // namespace

Maybe<InstallLock> HoldInstall(const std::string& directory) {
    TARN_TRY(PatchDiskFileSystem().CreateDirectories(directory), "Couldn't create {path}", directory);
    return InstallLock::Take(JoinPath(directory, kLockFile));
}

Maybe<void> EnterInstall(const std::string& directory) {
    PatchDiskFileSystem fs;
    for (const char* file : {kInstallSettingsFile, kLogFile}) {
        TARN_TRY(fs.CreateDirectories(JoinPath(directory, GetParentPath(file))), "Couldn't create {path}", directory);
    }
    const std::string executable = JoinPath(directory, kClientExecutable);
    // Made only where nothing is, so that it never goes missing while the plug-in looks for it.
    if (!CreateFileIfMissing(executable)) return MakeFailure("Couldn't create {path}", executable);

    std::error_code error;
    std::filesystem::current_path(NativePath(directory), error);
    if (error) return MakeFailure("Couldn't enter {path}: {error}", directory, error.message());
    return kSuccess;
}

HostOptions MakeHostOptions(const PatcherSetup& setup) {
    HostOptions options{.clock = HostClock::RealTime, .commandLine = setup.switches, .locale = setup.locale};
    // A client patcher that the settings take away from an install makes the plug-in ask for a restart instead.
    if (!setup.client) options.commandLine.push_back("--disable-self-update");
    return options;
}

Maybe<void> ConfigurePatcher(StandInHost& host, const PatcherSetup& setup) {
    DataStore& install = host.services.installSettings;
    TARN_TRY(install.Load(kInstallSettingsFile));
    install.Set("patcher/client_migrated", MakeBoolValue(true));

    DataStore& system = host.services.systemSettings;
    const std::string region = "region_data/" + HostOptions().region + "/patcher/";
    system.Set("patcher/channel", MakeStringValue(setup.channel));
    system.Set(region + "patchline", MakeStringValue(setup.patchline));
    system.Set(region + "client_patcher", MakeStringValue("chunking"));
    system.Set(region + "game_patcher", MakeStringValue("chunking"));
    return kSuccess;
}

}  // namespace Tarn::StandIn
