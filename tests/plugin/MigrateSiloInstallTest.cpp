/*
 * Runs the migration on legacy trees and compares what is left, what arrived and what is reported.
 * LegacyInstall lays out the folders and runs the migration; BuildMigrationReport turns its
 * statistics into text fields. The tests for the plain and the cancelled run share the same trees,
 * so a change to these alters the counts in both. The others cover several files for one path, a
 * blocked move and log folders.
 */
#include "core/Files.h"
#include "plugin/MigrationReport.h"
#include "tests/plugin/HasFields.h"
#include "tests/plugin/LegacyInstall.h"

namespace Tarn::Testing {
namespace {

using namespace Client::QelPatch;
using testing::Contains;

const std::string kDeploy = LegacyInstall::kDeploy;

// Two of these names share a prefix with the migrated ones, so a loose match would lose them.
const FileTree kUnrelatedFiles = {{"projects/qelric_client/releases/1/deploy/client.exe", "client"},
                                  {"solutions/qelric_client_sln/manifest", "client"},
                                  {"system/user.cfg", "settings"}};
const FileTree kGameFiles = {
    {"DATA/x.bin", "x"}, {"DATA/y.bin", "yy"}, {"Qelric.exe", "game"}, {"deploy/voice.wad", "en"}};

FileTree LegacyFiles() {
    FileTree files = kUnrelatedFiles;
    files.insert({
        {kDeploy + "DATA/x.bin", "x"},
        {kDeploy + "Qelric.exe", "game"},
        {"solutions/qel_game_client_sln/managedfiles/1/manifest", "waste"},
        {"projects/qel_game_client/managedfiles/0.0.0.9/DATA/y.bin", "yy"},
        {"projects/qel_game_client/managedfiles/index", "waste"},
        {"projects/qel_game_client/releases/0.0.0.9/deploy/Qelric.exe", "game"},
        {"projects/qel_game_client_en_us/releases/1/deploy/deploy/voice.wad", "en"},
        {"projects/qel_launcher/releases/1/deploy/launcher.exe", "waste"},
    });
    return files;
}

TEST(MigrateSiloInstall, MovesWhatWasDeployedDeletesTheRestAndReportsIt) {
    LegacyInstall install(LegacyFiles());
    WriteTestFile(install.paths.game + "/DATA/x.bin", "replaced");
    // This is 2015-03-01T12:00:00Z, older than the other files, so it becomes the reported age.
    SetWriteTime(install.paths.legacyRoot + "/" + kDeploy + "DATA/x.bin", 1'425'211'200);

    MigrationProgress last;
    TextMap report = BuildMigrationReport(install.Migrate(nullptr, [&](const auto& progress) { last = progress; }));
    EXPECT_EQ(ReadTree(install.paths.game), kGameFiles);
    EXPECT_EQ(ReadTree(install.paths.legacyRoot), kUnrelatedFiles);
    EXPECT_FALSE(IsDirectory(install.paths.legacyRoot + "/solutions/qel_game_client_sln"));
    EXPECT_FALSE(IsDirectory(install.paths.legacyRoot + "/projects/qel_launcher"));
    // The 26 deletions are the 3 files of waste and 23 directories.
    EXPECT_THAT(last, testing::FieldsAre(5, 5, 26, 26, true));

    for (const std::string stage : {"total", "solution_scan", "project_scan", "log_scan", "file_migration",
                                    "file_deletion", "directory_deletion"}) {
        // Durations differ from run to run, so they are checked for presence and taken out before
        // the exact comparison.
        EXPECT_EQ(report.erase(stage + "_duration_secs"), 1u) << stage;
    }
    // Both legacy executables count towards the 13 migrated bytes (1 + 4 + 2 + 4 + 2), though one
    // is skipped as a duplicate. That one is the fourth deleted file beside the three of waste,
    // but the 15 deleted bytes are the waste alone.
    EXPECT_EQ(report, (TextMap{{"product_name", "qel_game_client_sln"},
                               {"operation_type", "migration"},
                               {"success", "success"},
                               {"moved_files", "4"},
                               {"skipped_files", "1"},
                               {"failed_files", "0"},
                               {"deleted_files", "4"},
                               {"deleted_directories", "23"},
                               {"migrated_file_bytes", "13"},
                               {"deleted_file_bytes", "15"},
                               {"deleted_log_bytes", "0"},
                               {"install_age", "2015-03-01T12:00:00Z"}}));
}

TEST(MigrateSiloInstall, OfTwoFilesForOnePathKeepsTheFirstInByteOrder) {
    LegacyInstall install({{kDeploy + "a", "solution"},
                           {"projects/qel_game_client/managedfiles/2/a", "second"},
                           {"projects/qel_game_client/managedfiles/1/a", "first"}});
    // "projects/" sorts before "solutions/" and folder 1 before 2, so "first" wins and the other
    // two are deleted.
    EXPECT_EQ(install.Migrate().duplicatesDeleted, 2u);
    EXPECT_EQ(ReadTree(install.paths.game), (FileTree{{"a", "first"}}));
}

TEST(MigrateSiloInstall, KeepsAFileThatCannotBeMovedWithTheDirectoriesAboveIt) {
    LegacyInstall install({{kDeploy + "DATA/stuck", "precious"}, {kDeploy + "maps/free", "free"}});
    // A file named DATA leaves no place for the folder that DATA/stuck needs.
    WriteTestFile(install.paths.game + "/DATA", "in the way");

    // Just "maps" is deleted, as DATA and the folders above it still hold the file. One failed
    // move does not make the run a failure.
    EXPECT_THAT(BuildMigrationReport(install.Migrate()), HasFields({{"success", "success"},
                                                                    {"moved_files", "1"},
                                                                    {"failed_files", "1"},
                                                                    {"deleted_files", "0"},
                                                                    {"deleted_directories", "1"}}));
    EXPECT_EQ(ReadTree(install.paths.legacyRoot), (FileTree{{kDeploy + "DATA/stuck", "precious"}}));
    EXPECT_THAT(install.log.Texts(), Contains(testing::StartsWith("Failed to migrate file ")));
}

TEST(MigrateSiloInstall, DeletesLegacyLogFoldersAndTrimsTheOthers) {
    LegacyInstall install({});
    FileTree logs = {{"stray.txt", ""}};
    WriteTree(install.paths.logs, {{"stray.txt", ""}, {"Patcher LOGS/2015/old.log", "old"}});
    for (int age = 0; age < 66; ++age) {
        const std::string name = "GameLogs/" + std::to_string(age);
        WriteTestFile(install.paths.logs + "/" + name, "x");
        // Each file is a second older than the one before, so 64 and 65 are the oldest and go.
        SetWriteTime(install.paths.logs + "/" + name, 1'500'000'000 - age);
        if (age < 64) logs[name] = "x";
    }
    // The 3 bytes of old.log and two trimmed files of 1 byte make 5.
    EXPECT_EQ(install.Migrate().logBytesToDelete, 5u);
    EXPECT_EQ(ReadTree(install.paths.logs), logs);
    EXPECT_FALSE(IsDirectory(install.paths.logs + "/Patcher LOGS"));
}

TEST(MigrateSiloInstall, CancelledAtAnyStageItLosesNothingAndTheNextRunCompletesIt) {
    // The run has 5 moves, then 3 files and 23 directories to delete.
    for (const int stopAfter : {0, 1, 2, 3, 4, 5, 6, 9, 31}) {
        SCOPED_TRACE(stopAfter);
        LegacyInstall install(LegacyFiles());
        CancellationToken token;
        if (stopAfter == 0) token.Cancel();
        int steps = 0;
        const TextMap report = BuildMigrationReport(install.Migrate(&token, [&](const MigrationProgress& progress) {
            EXPECT_FALSE(progress.finished);
            // Steps 1 to 5 are moves, 6 is the first file deletion, 9 the first directory and 31
            // the last of all.
            if (++steps == stopAfter) token.Cancel();
        }));
        // No further step is reported once the token is cancelled.
        EXPECT_EQ(steps, stopAfter);
        EXPECT_EQ(report.at("success"), "canceled");
        EXPECT_EQ(report.contains("install_age"), stopAfter > 0);

        EXPECT_TRUE(install.Migrate().finished);
        EXPECT_EQ(ReadTree(install.paths.game), kGameFiles);
        EXPECT_EQ(ReadTree(install.paths.legacyRoot), kUnrelatedFiles);
    }
}

}  // namespace
}  // namespace Tarn::Testing
