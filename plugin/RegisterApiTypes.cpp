#include "plugin/RegisterApiTypes.h"

#include "plugin/ApiTypes.h"
#include "sdk/binding/TypeBuilder.h"

namespace Tarn::Client::QelPatch {
namespace {

template <class T>
TypeBuilder<T> Declare(PluginBase& plugin, const char* name) {
    return BeginTypeRegistration<T>(plugin.GetApiRegistry(), plugin.GetNamePrefix() + name).AddTags(plugin.GetTags());
}

}  // namespace

// In the order of the API manifest: by name, but each type after those that it contains.
void RegisterApiTypes(PluginBase& plugin) {
    using namespace Api;

    Declare<ChunkingPatcherEnvironment>(plugin, "ChunkingPatcherEnvironment")
        .AddField("client_patcher_available", &ChunkingPatcherEnvironment::client_patcher_available)
        .AddField("client_patcher_enabled", &ChunkingPatcherEnvironment::client_patcher_enabled)
        .AddField("game_patcher_available", &ChunkingPatcherEnvironment::game_patcher_available)
        .AddField("game_patcher_enabled", &ChunkingPatcherEnvironment::game_patcher_enabled)
        .AddField("components", &ChunkingPatcherEnvironment::components);
    Declare<ComponentStateAction>(plugin, "ComponentStateAction")
        .AddEnumValue("Idle", ComponentStateAction::Idle)
        .AddEnumValue("CheckingForUpdates", ComponentStateAction::CheckingForUpdates)
        .AddEnumValue("Patching", ComponentStateAction::Patching)
        .AddEnumValue("Repairing", ComponentStateAction::Repairing)
        .AddEnumValue("Migrating", ComponentStateAction::Migrating);
    Declare<ComponentStateWorkType>(plugin, "ComponentStateWorkType")
        .AddEnumValue("Scanning", ComponentStateWorkType::Scanning)
        .AddEnumValue("Network", ComponentStateWorkType::Network)
        .AddEnumValue("Disk", ComponentStateWorkType::Disk);
    Declare<ComponentStateProgress>(plugin, "ComponentStateProgress")
        .AddField("bytesComplete", &ComponentStateProgress::bytesComplete)
        .AddField("bytesRequired", &ComponentStateProgress::bytesRequired)
        .AddField("bytesPerSecond", &ComponentStateProgress::bytesPerSecond);
    Declare<ComponentActionProgress>(plugin, "ComponentActionProgress")
        .AddField("currentItem", &ComponentActionProgress::currentItem)
        .AddField("total", &ComponentActionProgress::total)
        .AddField("network", &ComponentActionProgress::network)
        .AddField("primaryWork", &ComponentActionProgress::primaryWork);
    Declare<ComponentState>(plugin, "ComponentState")
        .AddField("id", &ComponentState::id)
        .AddField("action", &ComponentState::action)
        .AddField("isUpToDate", &ComponentState::isUpToDate)
        .AddField("isUpdateAvailable", &ComponentState::isUpdateAvailable)
        .AddField("timeOfLastUpToDateCheckISO8601", &ComponentState::timeOfLastUpToDateCheckISO8601)
        .AddField("isCorrupted", &ComponentState::isCorrupted)
        .AddField("progress", &ComponentState::progress);
    Declare<InstallPaths>(plugin, "InstallPaths")
        .AddField("gameInstallRoot", &InstallPaths::gameInstallRoot)
        .AddField("gameExecutablePath", &InstallPaths::gameExecutablePath);
    Declare<NotificationId>(plugin, "NotificationId")
        .AddEnumValue("UnspecifiedError", NotificationId::UnspecifiedError)
        .AddEnumValue("ConnectionError", NotificationId::ConnectionError)
        .AddEnumValue("MissingFilesError", NotificationId::MissingFilesError)
        .AddEnumValue("FailedToWriteError", NotificationId::FailedToWriteError)
        .AddEnumValue("WillRestoreClientBackupOnRestart", NotificationId::WillRestoreClientBackupOnRestart)
        .AddEnumValue("DidRestoreClientBackup", NotificationId::DidRestoreClientBackup)
        .AddEnumValue("NotEnoughDiskSpace", NotificationId::NotEnoughDiskSpace)
        .AddEnumValue("BrokenPermissions", NotificationId::BrokenPermissions);
    Declare<PatcherNotification>(plugin, "Notification")
        .AddField("id", &PatcherNotification::id)
        .AddField("notificationId", &PatcherNotification::notificationId)
        .AddField("data", &PatcherNotification::data);
    Declare<PatcherExecutableSettings>(plugin, "PatcherExecutableSettings")
        .AddField("app", &PatcherExecutableSettings::app);
    Declare<PatcherSelfUpdateSettings>(plugin, "PatcherSelfUpdateSettings")
        .AddField("restart_delay", &PatcherSelfUpdateSettings::restart_delay)
        .AddField("executables", &PatcherSelfUpdateSettings::executables);
    Declare<PatcherSettings>(plugin, "PatcherSettings")
        .AddField("product_refresh_period", &PatcherSettings::product_refresh_period)
        .AddField("channel", &PatcherSettings::channel)
        .AddField("headers", &PatcherSettings::headers)
        .AddField("self_update", &PatcherSettings::self_update);
    Declare<PatcherRegionSettings>(plugin, "PatcherRegionSettings")
        .AddField("patchline", &PatcherRegionSettings::patchline)
        .AddField("client_patcher", &PatcherRegionSettings::client_patcher)
        .AddField("game_patcher", &PatcherRegionSettings::game_patcher);
    Declare<PatcherInstallSettings>(plugin, "PatcherInstallSettings")
        .AddField("client_patcher", &PatcherInstallSettings::client_patcher)
        .AddField("game_patcher", &PatcherInstallSettings::game_patcher)
        .AddField("client_patch_url", &PatcherInstallSettings::client_patch_url)
        .AddField("game_patch_url", &PatcherInstallSettings::game_patch_url)
        .AddField("client_patcher_available", &PatcherInstallSettings::client_patcher_available)
        .AddField("game_patcher_available", &PatcherInstallSettings::game_patcher_available)
        .AddField("max_download_speed_mbps", &PatcherInstallSettings::max_download_speed_mbps)
        .AddField("locales", &PatcherInstallSettings::locales);
    Declare<PatcherStatus>(plugin, "Status")
        .AddField("connectedToPatchServer", &PatcherStatus::connectedToPatchServer)
        .AddField("hasUpdatesOnRestart", &PatcherStatus::hasUpdatesOnRestart)
        .AddField("willRestartOnSelfUpdate", &PatcherStatus::willRestartOnSelfUpdate);
    Declare<ProductState>(plugin, "ProductState")
        .AddField("id", &ProductState::id)
        .AddField("action", &ProductState::action)
        .AddField("isUpToDate", &ProductState::isUpToDate)
        .AddField("isUpdateAvailable", &ProductState::isUpdateAvailable)
        .AddField("isCorrupted", &ProductState::isCorrupted)
        .AddField("isStopped", &ProductState::isStopped)
        .AddField("percentPatched", &ProductState::percentPatched)
        .AddField("components", &ProductState::components);
    Declare<PublishedReleaseResponse>(plugin, "PublishedReleaseResponse")
        .AddField("version", &PublishedReleaseResponse::version)
        .AddField("toggles", &PublishedReleaseResponse::toggles)
        .AddField("client_patch_url", &PublishedReleaseResponse::client_patch_url)
        .AddField("game_patch_url", &PublishedReleaseResponse::game_patch_url)
        .AddField("timestamp", &PublishedReleaseResponse::timestamp);
    Declare<RegionLocale>(plugin, "RegionLocale")
        .AddField("region", &RegionLocale::region)
        .AddField("locale", &RegionLocale::locale);
    Declare<UxResource>(plugin, "UxResource").AddField("visible", &UxResource::visible);
}

}  // namespace Tarn::Client::QelPatch
