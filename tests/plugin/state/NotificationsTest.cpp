#include "plugin/state/Notifications.h"

#include "tests/plugin/PatcherFixture.h"

namespace Tarn::Client::QelPatch {
namespace {

using NotificationsTest = PatcherFixture;

TEST_F(NotificationsTest, TheFailuresCodeChoosesWhatTheUserIsTold) {
    const PluginBase& plugin = LoadBarePlugin();
    const Settings settings(plugin);
    const InstallDirectories directories = LocateInstall(install.Path(), std::nullopt);
    const Installs installs(directories, settings, deployment, {});
    Notifications notifications(plugin, installs, {});

    const std::pair<FailureCode, const char*> cases[] = {
        {FailureCode::DownloaderConnection, "'ConnectionError' {}"},
        {FailureCode::AddressResolution, "'ConnectionError' {}"},
        {FailureCode::NoDiskSpace, "'NotEnoughDiskSpace' {requiredDiskBytes: 0u}"},  // nothing to estimate from
        {FailureCode::AccessDenied, "'UnspecifiedError' {}"},                        // no file to blame
        {FailureCode::DownloaderServerError, "'UnspecifiedError' {}"},
    };
    for (const auto& [code, expected] : cases) {
        notifications.Add(Failure(code, "Failed"), Component::Game);
        const BindingValue newest = host.events.Resource(kNotificationsUri).Elements().back();
        EXPECT_EQ(Show(newest.FindField("notificationId")) + " " + Show(newest.FindField("data")), expected);
    }
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
