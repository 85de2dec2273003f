#include "plugin/SiloMigration.h"

#include "core/Strings.h"
#include "data/PatchDiskFileSystem.h"
#include "plugin/MigrateSiloInstall.h"
#include "plugin/MigrationPlan.h"
#include "plugin/MigrationReport.h"
#include "plugin/settings/Environment.h"
#include "sdk/InstallSettings.h"
#include "sdk/boundary/Guarded.h"

namespace Tarn::Client::QelPatch {
namespace {

constexpr std::chrono::milliseconds kProgressInterval{100};

uint64_t CountDone(const MigrationProgress& progress) { return progress.movesDone + progress.deletionsDone; }

// Returns the game's directory as a full path.
Maybe<std::string> CheckDestination(const InstallDirectories& directories, const std::string& legacyRoot) {
    TARN_TRY(CheckComponentRoot(directories, Component::Game));
    std::string game = MakeAbsolutePath(directories.game, directories.working);
    // There its files would be taken for duplicates and leftovers.
    if (StartsWithNoCase(game + '/', legacyRoot + '/')) {
        return MakeFailure("Game directory {path} is inside the legacy install", game);
    }
    return game;
}

}  // namespace

SiloMigration::~SiloMigration() {
    token_.Cancel();
    if (thread_.joinable()) thread_.join();
}

void SiloMigration::StartSiloGameMigration(const InstallDirectories& directories) {
    if (thread_.joinable() || GetInstallSetting<bool>(host_, kMigratedKeys.game).ValueOr(false)) return;

    const std::string legacyRoot = JoinPath(directories.install, "SILO");
    if (PatchDiskFileSystem fileSystem; !HasLegacyGame(fileSystem, legacyRoot)) {
        SetInstallSetting(host_, kMigratedKeys.game, true);
        return;
    }
    Maybe<std::string> game = CheckDestination(directories, legacyRoot);
    if (!game) return LogFailureWarning(logger_, AddFailureContext(game.GetFailure(), "Skipping SILO game migration"));

    LogWithFields(logger_, "Starting SILO game migration");
    running_ = true;
    thread_ = std::thread([this, paths = MigrationPaths{legacyRoot, *game, directories.logs}] {
        RunGuarded("migration", [&] { MigrateAndReport(paths); });
    });
    listener_.onChanged();
}

Api::ComponentActionProgress SiloMigration::DescribeProgress(SteadyTime now) const {
    Api::ComponentStateProgress counts;
    if (!samples_.IsEmpty()) {
        counts = {CountDone(latest_), latest_.movesPlanned + latest_.deletionsPlanned,
                  samples_.Rate(latest_, now, CountDone)};
    }
    return {.total = counts, .network = counts, .primaryWork = Api::ComponentStateWorkType::Disk};
}

// On the migration's thread.
void SiloMigration::MigrateAndReport(const MigrationPaths& paths) {
    SteadyTime lastPost = SteadyNow();
    const auto postProgress = [&](const MigrationProgress& progress) {
        const SteadyTime now = SteadyNow();
        if (!progress.finished && now - lastPost <= kProgressInterval) return;
        scheduler_.ScheduleTask("qel-patch.migration-progress",
                                [this, progress] { OnSiloMigrationProgress(progress); });
        lastPost = now;
    };
    const MigrationStatistics statistics = MigrateSiloInstall(paths, logger_, &token_, postProgress);
    telemetry_.Send("patcher_operation", BuildMigrationReport(statistics));
}

void SiloMigration::OnSiloMigrationProgress(const MigrationProgress& progress) {
    if (!progress.finished) {
        if (const SteadyTime now = SteadyNow(); samples_.IsSampleDue(now)) samples_.Add(now, progress);
        latest_ = progress;
        return listener_.onChanged();
    }
    LogWithFields(logger_, "Completed SILO game migration");
    running_ = false;
    listener_.onChanged();
    SetInstallSetting(host_, kMigratedKeys.game, true);
    listener_.onFinished();
}

}  // namespace Tarn::Client::QelPatch
