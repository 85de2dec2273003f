/*
 * Checks the reference-counted logger, the filters of its targets and the layout of a line. The
 * fixture holds one reference and configures a RecordingTarget, whose messages show what passed
 * the filters. Level and targets belong to the logger and not to a test, so they last until the
 * final reference is released.
 */
#include "core/Logger.h"

#include <thread>

#include "core/LogApi.h"
#include "core/LogFormat.h"
#include "tests/support/Assertions.h"

namespace Tarn {
namespace {

using namespace LogCategory;
using testing::ElementsAre;

struct RecordingTarget : LogTarget {
    // Detaching here, while messages still exists, keeps a late record from reaching a
    // half-destroyed target.
    ~RecordingTarget() override { Detach(); }
    const char* GetName() const override { return "RecordingTarget"; }
    bool Write(const LogRecord& record) override {
        messages.push_back(record.message);
        return true;
    }

    std::vector<std::string> messages;
};

class LoggerTest : public testing::Test {
protected:
    LoggerTest() {
        AddRefLogger();
        target.Configure({});
    }
    // This runs before the target member is destroyed, so the target's Detach comes after the
    // release and must cope with that.
    ~LoggerTest() override { ReleaseLogger(); }

    RecordingTarget target;
};

TEST_F(LoggerTest, FiltersByLevelAndCategory) {
    // kDisk is in both sets, and exclusion wins. Okay admits more than the logger's own level of
    // Warn, so the stricter of the two decides.
    target.Configure({.level = LogLevel::Okay, .included = kNetwork | kDisk | kExtra, .excluded = kDisk});
    LogPrintf(LogLevel::Okay, kNetwork, "below the logger's level");
    LogPrintf(LogLevel::Error, kExtra, "suppressed");
    LogPrintf(LogLevel::Error, kNetwork | kDisk, "excluded");
    LogPrintf(LogLevel::Error, kMemory, "not included");
    LogPrintf(LogLevel::Warn, kNetwork, "included %d", 1);
    DisableLogging();
    LogPrintf(LogLevel::Always, kNetwork, "disabled");
    EXPECT_THAT(target.messages, ElementsAre("included 1"));
}

TEST_F(LoggerTest, DropsVerboseStructuredRecordsAndCutsLongOnes) {
    WriteStructuredLog(LogLevel::Warn, {{"verbosity_int", 1}}, "verbose");
    // Structured text is no printf template, so %d stays as written.
    WriteStructuredLog(LogLevel::Warn, {}, "%d");
    WriteStructuredLog(LogLevel::Warn, {}, std::string(10000, 'x'));
    EXPECT_THAT(target.messages, ElementsAre("%d", std::string(8191, 'x')));
}

TEST_F(LoggerTest, ReportsAssertionsOnStandardError) {
    testing::internal::CaptureStderr();
    ReportAssertion("KVE-1", "why");
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("):  ERROR| Assertion failed!"));
    EXPECT_THAT(target.messages, ElementsAre("Assertion failed!\n\n\nExpression: KVE-1\n\nDescription: why"));
}

TEST_F(LoggerTest, StartsAfreshAfterTheLastRelease) {
    const LogApiTable& api = GetLogApiTable();
    api.DetachLogTarget(api.GetStdErrLogTarget());
    api.SetLogLevel(LogLevel::Okay);
    EXPECT_EQ(api.FindLogTarget("RecordingTarget"), target.GetInterface());
    // This gives up the fixture's reference, the last one. The next call takes a new one, which
    // the fixture's destructor then releases.
    api.ReleaseLogger();
    api.AddRefLogger();
    EXPECT_EQ(api.FindLogTarget("RecordingTarget"), nullptr);
    EXPECT_NE(api.FindLogTarget("StdErrLogTarget"), nullptr);
    EXPECT_EQ(api.GetLogLevel(), LogLevel::Warn);
}

TEST_F(LoggerTest, TargetsCanBeConfiguredWhileOthersLog) {
    // There is nothing to compare: the test passes if both loops finish. The jthread joins at the
    // end of the scope, while the target still exists.
    const std::jthread writer([] {
        for (int i = 0; i < 200; ++i) LogPrintf(LogLevel::Warn, kTest, "record");
    });
    for (int i = 0; i < 200; ++i) target.Configure({});
}

TEST(LogFormat, ExpandsTokensAndAlwaysEndsTheLine) {
    // An unknown name gets a new bit, while a known one returns its existing category.
    const LogCategories added = LookupLogCategory("NEW");
    EXPECT_EQ(added, 512u);
    EXPECT_EQ(LookupLogCategory("NETWORK"), kNetwork);

    const LogRecord record{{2019, 8, 16, 7, 5, 9, 42}, LogLevel::Warn, kGeneral | added, "text\n"};
    // ## gives one #, the lone # at the end is dropped, and the message's own line break isn't
    // doubled.
    EXPECT_EQ(FormatLogLine("#D| #L| #G| ## #M#", record), "2019-08-16T07:05:09.042|   WARN| GEN;NEW| # text\n");
    // Six bytes hold four characters of the date, the line break and the terminator.
    char buffer[6];
    GetLogApiTable().FormatLogLine(buffer, sizeof buffer, "#D", &record);
    EXPECT_STREQ(buffer, "2019\n");
}

}  // namespace
}  // namespace Tarn
