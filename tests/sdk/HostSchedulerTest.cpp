#include <stdexcept>
#include <thread>

#include "tests/sdk/PluginFixture.h"

namespace Tarn::Testing {
namespace {

// The host's clock is manual. Delays are long, because the real time that a step takes is subtracted from them.
class Scheduler : public PluginTest {
protected:
    HostScheduler::Job Note(char mark) {
        return [this, mark] { ran += mark; };
    }

    HostScheduler& scheduler = plugin.GetScheduler();
    std::string ran;
};

TEST_F(Scheduler, RunsEachTaskOnceAtItsDeadline) {
    scheduler.ScheduleTask("later", Note('l'), SteadyNow() + std::chrono::seconds(1000));
    scheduler.ScheduleTask("throws", [] { throw std::runtime_error("boom"); });
    scheduler.ScheduleTask("past", Note('p'), SteadyTime::min());
    scheduler.ScheduleTask("never", Note('n'), SteadyTime::max());
    EXPECT_THAT(host.jobs.PendingLabels(), ElementsAre("throws", "past", "later", "never"));

    host.jobs.Advance(900);
    EXPECT_EQ(ran, "p");
    host.jobs.Advance(100);
    EXPECT_EQ(ran, "pl");
    EXPECT_THAT(host.LogMessages(), ElementsAre("Exception in a host job: boom"));
}

TEST_F(Scheduler, WorkersHandTheirResultsToAYieldingPlugin) {
    std::vector<std::jthread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([this] {
            for (int n = 0; n < 100; ++n) scheduler.ScheduleTask("result", Note('r'));
        });
    }
    while (ran.size() < 400) YieldToHost(plugin);
    EXPECT_THAT(host.jobs.PendingLabels(), IsEmpty());
}

TEST_F(Scheduler, ATimerRepeatsUntilItIsStopped) {
    scheduler.StartTimer("t", 1000, Note('t'));
    EXPECT_THAT(host.jobs.PendingLabels(), ElementsAre("Timer: t"));
    host.jobs.Advance(3500);
    EXPECT_EQ(ran, "ttt");

    scheduler.StopTimer("t");
    scheduler.StopTimer("unknown");
    host.jobs.Advance(3000);
    EXPECT_EQ(ran, "ttt");
    EXPECT_THAT(host.LogMessages(), ElementsAre("test-lamps: Couldn't find timer named t"));
}

TEST_F(Scheduler, ARestartedTimerFiresOncePerInterval) {
    scheduler.StartTimer("t", 1000, Note('a'));
    scheduler.StopTimer("t");
    scheduler.StartTimer("t", 1000, Note('b'));
    host.jobs.Advance(2500);
    EXPECT_EQ(ran, "bb");

    scheduler.StartTimer("t", 2000, Note('c'));
    host.jobs.Advance(4500);
    EXPECT_EQ(ran, "bbcc");
}

TEST_F(Scheduler, ATimerMayReplaceOrStopItself) {
    scheduler.StartTimer("t", 1000, [this] {
        scheduler.StartTimer("t", 1000, [this, mark = std::string(50, 'b')] {
            scheduler.StopTimer("t");
            ran += mark[0];
        });
        ran += 'a';
    });
    host.jobs.Advance(9000);
    EXPECT_EQ(ran, "ab");
    EXPECT_THAT(host.LogMessages(), IsEmpty());
}

}  // namespace
}  // namespace Tarn::Testing
