#include "plugin/MigrationReport.h"

#include "core/Clock.h"
#include "plugin/Product.h"
#include "plugin/telemetry/ReportFields.h"

namespace Tarn::Client::QelPatch {

TelemetryFields BuildMigrationReport(const MigrationStatistics& statistics) {
    const MigrationStatistics::Durations& durations = statistics.durations;
    TelemetryFields fields = MakeFields({
        {"product_name", kSolutionNames.game},
        {"success", statistics.finished ? "success" : "canceled"},
        {"total_duration_secs", durations.total},
        {"solution_scan_duration_secs", durations.solutionsScan},
        {"project_scan_duration_secs", durations.projectsScan},
        {"log_scan_duration_secs", durations.logsScan},
        {"file_migration_duration_secs", durations.moves},
        {"file_deletion_duration_secs", durations.fileDeletions},
        {"directory_deletion_duration_secs", durations.directoryDeletions},
        {"moved_files", statistics.filesMoved},
        {"deleted_files", statistics.filesDeleted},
        {"migrated_file_bytes", statistics.bytesToMigrate},
        {"deleted_file_bytes", statistics.legacyBytesToDelete},
        {"deleted_log_bytes", statistics.logBytesToDelete},
        {"deleted_directories", statistics.directoriesDeleted},
        {"skipped_files", statistics.duplicatesDeleted},
        {"failed_files", statistics.failedMoves},
        {"operation_type", "migration"},
    });
    if (statistics.earliestWriteTime) {
        const auto sinceEpoch = FileTimeToTimePoint(*statistics.earliestWriteTime).time_since_epoch();
        fields["install_age"] = FormatIso8601Utc(std::chrono::floor<std::chrono::seconds>(sinceEpoch));
    }
    return fields;
}

}  // namespace Tarn::Client::QelPatch
