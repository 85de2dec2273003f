/*
 * Tests which log files a budget keeps, how the cleanup applies it to folders on disk, and how the
 * patch log reaches the host. The cleanup tests fill folders with 70 small files, six more than
 * the budget keeps, so that a trimmed folder differs from one left alone. The log tests send the
 * same three records through loggers and compare what the host receives.
 */
#include "core/Files.h"
#include "data/PatchDiskFileSystem.h"
#include "plugin/LogCleanup.h"
#include "plugin/LogFiles.h"
#include "plugin/PatchLog.h"
#include "tests/plugin/PatcherFixture.h"

namespace Tarn::Client::QelPatch {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::SizeIs;

void WriteLogs(const std::string& directory, int count) {
    for (int i = 0; i < count; ++i) WriteTestFile(directory + "/" + std::to_string(i) + ".log", "x");
}

TEST(LogBudgetTest, AFileStaysWhileTheNewerOnesAreBelowBothLimits) {
    struct Case {
        uint64_t count, size, kept;
    };
    // Of nine 10 MiB files the seventh newest has 60 MiB of newer ones and stays, while the eighth
    // has 70 and goes. The third 32 MiB file has exactly 64 and goes too. A 5 GiB file stays if it
    // is the newest, as nothing is newer.
    for (const Case test : {Case{70, 1, 64}, {9, 10 * kMiB, 7}, {3, 32 * kMiB, 2}, {2, 5 * kGiB, 1}}) {
        std::vector<DirectoryEntry> files;
        for (uint64_t time = 1; time <= test.count; ++time) {
            files.push_back({"", {.size = test.size, .lastWriteTime = time}});
        }
        const LogSelection selection = ApplyLogBudget(files);
        EXPECT_THAT(selection.kept, SizeIs(test.kept));
        ASSERT_THAT(selection.overBudget, SizeIs(test.count - test.kept));
        // The files over budget come newest first: of times 1 to 70, 7 to 70 are kept and 6 leads
        // the rest.
        EXPECT_EQ(selection.overBudget.front().attributes.lastWriteTime, test.count - test.kept);
    }
}

TEST(LogCleanupTest, TrimsEachFolderButTheClientsOwnAndRemovesEmptiedTrees) {
    const TempDirectory logs;
    WriteTestFile(logs / "A plain file", "");
    WriteLogs(logs / "Game Logs/today/match", 70);
    ASSERT_OK(PatchDiskFileSystem().CreateDirectories(logs / "Game Logs/empty/deeper"));
    WriteLogs(logs / "QelricClient Logs", 70);

    CancellationToken token;
    ASSERT_OK_AND_ASSIGN(const CleanedLogs cleaned, CleanLogs(logs.Path(), {}, &token));
    // Six one-byte files go beyond the 64, and the two directories are "empty" and "deeper".
    EXPECT_EQ(std::tuple(cleaned.files, cleaned.directories, cleaned.bytes), std::tuple(6u, 2u, 6u));
    EXPECT_THAT(ReadTree(logs.Path()), SizeIs(1 + 64 + 70));

    token.Cancel();
    EXPECT_FAILS(CleanLogs(logs.Path(), {}, &token), FailureCode::Cancelled);
}

TEST(LogCleanupTest, FollowsNoLink) {
    const TempDirectory root;
    WriteLogs(root / "documents/letters", 70);
    WriteLogs(root / "Logs/Game Logs", 1);
    PatchDiskFileSystem fileSystem;
    for (const char* link : {"Linked Logs", "Logs/link", "Logs/Game Logs/link"}) {
        if (!fileSystem.CreateSymlink(root / link, root / "documents") || !IsDirectory(root / link)) {
            GTEST_SKIP() << "This system makes no links";
        }
    }
    EXPECT_OK(CleanLogs(root / "Logs", {}, nullptr));
    EXPECT_OK(CleanLogs(root / "Linked Logs", {}, nullptr));
    // Following a link would have trimmed the 70 letters to 64.
    EXPECT_THAT(ReadTree(root / "documents"), SizeIs(70));
}

class PatchLogTest : public PatcherFixture {
protected:
    PatchLogTest() {
        LoadBarePlugin();  // which brings the process's log to the host
        // Take empties the record, so the tests see just their own messages.
        host.log.Take();
    }

    static void LogAtEachVerbosity(const PatchLogger& logger) {
        LogWithFields(logger, "plain");
        EmitStructuredEvent(logger, LogLevel::Okay, 1, "event", {}, "verbose");
        EmitStructuredEvent(logger, LogLevel::Okay, 2, "event", {}, "very verbose");
    }
};

TEST_F(PatchLogTest, TheHostGetsRecordsUpToTheVerbosity) {
    LogAtEachVerbosity(MakePatchLogger(1));
    LogAtEachVerbosity(MakePatchLogger(2));
    EXPECT_THAT(host.LogMessages(), ElementsAre("Patcher: plain", "Patcher: verbose", "Patcher: plain",
                                                "Patcher: verbose", "Patcher: very verbose"));
}

TEST_F(PatchLogTest, TheRetainedLogPassesEverythingOnAndKeepsTheFirstRecords) {
    // With room for two records, "very verbose" reaches the host but is not retained.
    RetainedLog retained(MakePatchLogger(2), 2);
    LogAtEachVerbosity(retained.GetLogger());
    EXPECT_THAT(host.log.Take(), SizeIs(3));

    retained.Dump();
    retained.Clear();
    retained.Dump();
    EXPECT_THAT(host.LogMessages(), ElementsAre(EndsWith("Z plain"), EndsWith("Z verbose")));
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
