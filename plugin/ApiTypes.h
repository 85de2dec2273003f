// The records that the plug-in exchanges with the host and the CDN. Members are spelled as they are on the wire.
// Hosts know the types by their keys, so a key never changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/binding/BindingValue.h"

namespace Tarn::Client::QelPatch::Api {

// Which patchers the install could run, and which of them do run.
struct ChunkingPatcherEnvironment {
    bool client_patcher_available = false;
    bool client_patcher_enabled = false;
    bool game_patcher_available = false;
    bool game_patcher_enabled = false;
    std::vector<std::string> components;  // the solution names of the available ones
};
TARN_TYPE_KEY(ChunkingPatcherEnvironment, 0x51CF7C3E)

enum class ComponentStateAction : int32_t { Idle, CheckingForUpdates, Patching, Repairing, Migrating };
TARN_TYPE_KEY(ComponentStateAction, 0x72DE080B)

enum class ComponentStateWorkType : int32_t { Scanning, Network, Disk };
TARN_TYPE_KEY(ComponentStateWorkType, 0xDADE6A83)

struct ComponentStateProgress {
    uint64_t bytesComplete = 0;
    uint64_t bytesRequired = 0;
    double bytesPerSecond = 0;
};
TARN_TYPE_KEY(ComponentStateProgress, 0x421671D1)

struct ComponentActionProgress {
    std::string currentItem;
    ComponentStateProgress total;
    ComponentStateProgress network;
    ComponentStateWorkType primaryWork = ComponentStateWorkType::Scanning;
};
TARN_TYPE_KEY(ComponentActionProgress, 0xB4D69D93)

struct ComponentState {
    std::string id;
    ComponentStateAction action = ComponentStateAction::Idle;
    bool isUpToDate = false;
    bool isUpdateAvailable = false;
    std::optional<std::string> timeOfLastUpToDateCheckISO8601;
    bool isCorrupted = false;
    std::optional<ComponentActionProgress> progress;
};
TARN_TYPE_KEY(ComponentState, 0xA8DD0459)

struct InstallPaths {
    std::string gameInstallRoot;
    std::string gameExecutablePath;
};
TARN_TYPE_KEY(InstallPaths, 0x41A34936)

enum class NotificationId : int32_t {
    UnspecifiedError,
    ConnectionError,
    MissingFilesError,
    FailedToWriteError,
    WillRestoreClientBackupOnRestart,
    DidRestoreClientBackup,
    NotEnoughDiskSpace,
    BrokenPermissions,
};
TARN_TYPE_KEY(NotificationId, 0xC1DC5E9C)

struct PatcherNotification {
    std::string id;  // a UUID
    NotificationId notificationId = NotificationId::UnspecifiedError;
    std::map<std::string, BindingValue> data;
};
TARN_TYPE_KEY(PatcherNotification, 0xEB666CCF)

struct PatcherExecutableSettings {
    std::string app;
};
TARN_TYPE_KEY(PatcherExecutableSettings, 0x61D60924)

struct PatcherSelfUpdateSettings {
    int32_t restart_delay = 0;
    PatcherExecutableSettings executables;
};
TARN_TYPE_KEY(PatcherSelfUpdateSettings, 0x18203C40)

// The host's system settings for the patcher.
struct PatcherSettings {
    double product_refresh_period = 30;          // seconds between update checks
    std::string channel;                         // the URL under which the release records are
    std::map<std::string, std::string> headers;  // for every request to the CDN; the values are encrypted
    PatcherSelfUpdateSettings self_update;
};
TARN_TYPE_KEY(PatcherSettings, 0xD1AF7329)

struct PatcherRegionSettings {
    std::string patchline;
    std::string client_patcher;  // "chunking" selects this plug-in
    std::string game_patcher;
};
TARN_TYPE_KEY(PatcherRegionSettings, 0x49EA7D41)

struct PatcherInstallSettings {
    std::optional<std::string> client_patcher;  // anything but "chunking" switches the patcher off
    std::optional<std::string> game_patcher;
    std::string client_patch_url;  // replaces the published one unless it is empty
    std::string game_patch_url;
    bool client_patcher_available = false;  // as the previous run found it
    bool game_patcher_available = false;
    uint32_t max_download_speed_mbps = 0;  // 0 for no limit
    std::vector<std::string> locales;
};
TARN_TYPE_KEY(PatcherInstallSettings, 0xE5C37F6E)

struct PatcherStatus {
    bool connectedToPatchServer = false;
    bool hasUpdatesOnRestart = false;
    bool willRestartOnSelfUpdate = false;
};
TARN_TYPE_KEY(PatcherStatus, 0x8485162C)

struct ProductState {
    std::string id;
    ComponentStateAction action = ComponentStateAction::Idle;
    bool isUpToDate = false;
    bool isUpdateAvailable = false;
    bool isCorrupted = false;
    bool isStopped = false;
    double percentPatched = 0;
    std::vector<ComponentState> components;
};
TARN_TYPE_KEY(ProductState, 0x3D0046B1)

// The release record on the CDN.
struct PublishedReleaseResponse {
    int32_t version = 0;
    std::map<std::string, double> toggles;  // the percentage of installs that have each switched on
    std::string client_patch_url;           // of the release manifest
    std::string game_patch_url;
    std::string timestamp;
};
TARN_TYPE_KEY(PublishedReleaseResponse, 0x3CD26AC5)

struct RegionLocale {
    std::string region;
    std::string locale;
};
TARN_TYPE_KEY(RegionLocale, 0x9AC67C8F)

struct UxResource {
    bool visible = false;
};
TARN_TYPE_KEY(UxResource, 0x12ADD7AE)

}  // namespace Tarn::Client::QelPatch::Api
