/*
 * Checks which notification a failed operation leads to and what data comes with it. The first
 * test adds failures directly and reads the newest notification back from the host's events. The
 * second makes a real update fail half way, reads the notification through a call to the plugin,
 * and then lets the update finish.
 */
#include "plugin/Notifications.h"

#include "tests/plugin/PatcherFixture.h"
#include "tests/support/HookedDatabaseFiles.h"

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

TEST_F(NotificationsTest, AFullDiskComesWithAnEstimateOfWhatIsStillNeeded) {
    const FileTree files = {{"a", RandomBytes(3000, 1)}, {"b", RandomBytes(5000, 2)}, {"c", RandomBytes(7000, 3)}};
    cdn.Publish(files);
    Start();
    {
        // The hook lasts as long as this block, so the second Patch below writes without failure.
        HookedDatabaseFiles databaseFiles;
        databaseFiles.MakeDefault();
        databaseFiles.SetHook([&](std::string_view operation, const std::string&) -> Maybe<void> {
            // From the moment "b" is in place, database writes fail, so "b" does not get recorded
            // as installed.
            const bool isFull = PatchDiskFileSystem().PathExists(install / "Game/b").ValueOr(false);
            if (isFull && operation == "Write") return Failure(FailureCode::NoDiskSpace, "Full");
            return kSuccess;
        });
        Patch();
    }
    ASSERT_THAT(NotificationIds(), testing::ElementsAre("NotEnoughDiskSpace"));
    const BindingValue notifications = Call(HostMethod::Get, "notifications").value;
    // Without a record "b" still counts in full: 5000 + 7000 = 12,000, with the 3000 of "a" done.
    EXPECT_EQ(Show(notifications.Elements().back().FindField("data")), "{requiredDiskBytes: 12000u}");

    Patch();
    EXPECT_EQ(ReadTree(install / "Game"), files);
    // The notification waits for the user, and holds the state back until it is dismissed.
    EXPECT_EQ(State(), "unknown");
    // This ID was read before the second Patch, and the notification still has it.
    const std::string id = notifications.Elements().back().FindField("id").ToText();
    EXPECT_TRUE(Call(HostMethod::Delete, "notifications/" + id).Ok());
    EXPECT_EQ(State(), "up to date");
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
