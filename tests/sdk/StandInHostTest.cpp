#include <thread>

#include "tests/support/Assertions.h"
#include "tests/support/BindingValues.h"
#include "tests/support/TestFiles.h"
#include "tools/host/DataStore.h"
#include "tools/host/JobLoop.h"

namespace Tarn::Testing {
namespace {

using namespace StandIn;

TEST(DataStore, KeepsATreeAcrossRuns) {
    const TempDirectory directory;
    const std::string path = directory / "réglages.json";
    DataStore store;
    ASSERT_OK(store.Load(path));
    ASSERT_OK(store.Save(path));
    ASSERT_OK(store.SetJson("patcher/locales", R"(["a\"b", -1, 18446744073709551615, 2.0, true])"));
    store.Set("patcher/toggles/x", Json("1"));
    ASSERT_OK(store.Save(path));

    DataStore loaded;
    ASSERT_OK(loaded.Load(path));
    EXPECT_EQ(Show(loaded.Get("patcher").value()),
              R"({locales: ['a"b', -1, 18446744073709551615u, 2f, true], toggles: {x: 1u}})");
    EXPECT_FALSE(loaded.Get("patcher//locales"));

    WriteTestFile(path, "{");
    EXPECT_FAILS(loaded.Load(path), FailureCode::Unspecified, "Couldn't load");
    EXPECT_FAILS(loaded.Save(directory / "missing/settings.json"), FailureCode::FileNotFound, "Couldn't write");
}

TEST(JobLoop, InRealTimeWakesForDueJobsAndForPostedOnes) {
    JobLoop loop(HostClock::RealTime);
    bool done = false;
    std::jthread worker;
    loop.Post(
        "distant", [] { FAIL(); }, 3600);
    loop.Post(
        "soon", [&] { worker = std::jthread([&] { loop.Post("done", [&] { done = true; }); }); }, 0.01);
    EXPECT_TRUE(loop.RunUntil([&] { return done; }));
}

TEST(JobLoop, AManualClockStandsStill) {
    JobLoop loop(HostClock::Manual);
    bool done = false;
    loop.Post(
        "soon", [&] { done = true; }, 0.001);
    EXPECT_FALSE(loop.RunUntil([&] { return done; }, 0.02));
    loop.Advance(0.001);
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace Tarn::Testing
