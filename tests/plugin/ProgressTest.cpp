/*
 * Checks how patch progress records are thinned out and turned into the figures of a progress bar.
 * The tests give ProgressThrottle and OperationProgress samples with invented times, so nothing
 * waits on a clock. Describe flattens what DescribeProgress returns into one line: the kind of
 * work, then the bytes done, required and per second for the total and for the network.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/CheckedFormat.h"
#include "plugin/ActionProgress.h"

namespace Tarn::Client::QelPatch {
namespace {

using namespace std::chrono_literals;
using enum ProgressStage;

// An hour past the clock's zero, so that a default SteadyTime cannot be mistaken for it.
constexpr SteadyTime kStart = SteadyTime() + 1h;

PatchProgressRecord Manifest(uint64_t done) { return {.stage = FileDownload, .file = {{done, 2100}}}; }

PatchProgressRecord Updating(uint64_t downloaded, uint64_t written, double percent) {
    return {.stage = Update,
            .update = {.reuse = {0, 10'000}, .write = {written, 20'000}, .download = {{downloaded, 10'000}}},
            .progress = percent};
}

std::string Describe(const OperationProgress& progress, Component component, SteadyTime now) {
    // Indexed by the enumerator's value, so the order here must be that of the enum.
    constexpr std::array kWork = {"scanning", "network", "disk"};
    const auto [item, total, network, work] = DescribeProgress(progress, component, now);
    return CheckedFormat("%s: %d/%d at %g, %d/%d at %g", kWork[static_cast<size_t>(work)], total.bytesComplete,
                         total.bytesRequired, total.bytesPerSecond, network.bytesComplete, network.bytesRequired,
                         network.bytesPerSecond);
}

TEST(ProgressThrottleTest, PassesATenthOfASecondApartAndAtEveryMilestone) {
    ProgressThrottle throttle;
    EXPECT_TRUE(throttle.Admit(Manifest(0), kStart));
    // Exactly 100 ms is still too soon. Further down, a new stage or 100 percent passes after 1
    // ms, but a NaN percentage does not.
    EXPECT_FALSE(throttle.Admit(Manifest(1), kStart + 100ms));
    EXPECT_TRUE(throttle.Admit(Manifest(2), kStart + 101ms));
    EXPECT_TRUE(throttle.Admit(Updating(0, 0, 0), kStart + 102ms));
    EXPECT_FALSE(throttle.Admit(Updating(0, 0, NAN), kStart + 103ms));
    EXPECT_TRUE(throttle.Admit(Updating(0, 0, 100), kStart + 104ms));
}

TEST(OperationProgressTest, OnlyANewStageOrAGrowingPercentageIsAnAdvance) {
    OperationProgress progress(kStart);
    EXPECT_EQ(progress.LastAdvance(), kStart);
    progress.Sample(Manifest(1), kStart + 1s);
    progress.Sample(Updating(0, 0, 5), kStart + 2s);
    progress.Sample(Updating(1, 0, 6), kStart + 3s);
    progress.Sample(Updating(2, 0, 5), kStart + 9s);
    EXPECT_EQ(progress.LastAdvance(), kStart + 2s);
    progress.Sample(Updating(3, 0, 6), kStart + 10s);
    EXPECT_EQ(progress.LastAdvance(), kStart + 10s);

    // A phase ends when the first sample of the next one arrives. The running phase has no end,
    // and one that was never entered is not found.
    EXPECT_EQ(progress.FindPhase(FileDownload)->end, kStart + 2s);
    EXPECT_EQ(progress.FindPhase(Update)->end, std::nullopt);
    EXPECT_EQ(progress.FindPhase(Rebuild), nullptr);
}

TEST(ActionProgressTest, TheGamesBarRunsOnFromItsManifestButNotFromARebuild) {
    OperationProgress progress(kStart);
    EXPECT_EQ(Describe(progress, Component::Game, kStart), "scanning: 0/0 at 0, 0/0 at 0");

    progress.Sample(Manifest(100), kStart);
    progress.Sample(Manifest(2100), kStart + 500ms);
    // The rate runs up to now and not to the last sample: 2100 - 100 bytes over 1 s is 2000, where
    // 500 ms would give 4000.
    EXPECT_EQ(Describe(progress, Component::Game, kStart + 1s), "scanning: 2100/40000 at 2000, 2100/40000 at 2000");
    EXPECT_EQ(Describe(progress, Component::Client, kStart + 1s), "scanning: 0/0 at 0, 0/0 at 0");

    progress.Sample(Updating(0, 0, 0), kStart + 1s);
    progress.Sample(Updating(4000, 2000, 30), kStart + 3s);
    // The game adds the manifest's 2100 to the update's 2000 + 4000 of 40000, and its network
    // figure adds 525, a quarter of that, to 4000 of 10000. The rates are the update's alone: 6000
    // and 4000 bytes over 2 s.
    EXPECT_EQ(Describe(progress, Component::Game, kStart + 3s), "network: 8100/42100 at 3000, 4525/10525 at 2000");
    EXPECT_EQ(Describe(progress, Component::Client, kStart + 3s), "network: 6000/40000 at 3000, 4000/10000 at 2000");

    progress.Sample({.stage = Rebuild, .rebuild = {.bytes = {10, 50}, .files = {0, 1}}}, kStart + 4s);
    // One sample gives no rate yet.
    EXPECT_EQ(Describe(progress, Component::Game, kStart + 4s), "disk: 10/50 at 0, 10/50 at 0");

    progress.Sample(Updating(10'000, 0, 80), kStart + 5s);
    progress.Sample(Updating(10'000, 500, 81), kStart + 6s);
    // After a rebuild the update is counted without the manifest: 10000 downloaded and 500
    // written.
    EXPECT_EQ(Describe(progress, Component::Game, kStart + 6s), "disk: 10500/40000 at 500, 10000/10000 at 500");
}

TEST(ActionProgressTest, RatesAreOfTheLastFiveSamples) {
    OperationProgress progress(kStart);
    progress.Sample(Updating(0, 0, 0), kStart);
    for (int i = 1; i <= 5; ++i) progress.Sample(Updating(5000 + 200 * i, 0, i), kStart + i * 2s);
    // Of the six samples the first is dropped: 6000 - 5200 bytes over 8 s is 100. With it the rate
    // would be 600.
    EXPECT_EQ(DescribeProgress(progress, Component::Game, kStart + 10s).network.bytesPerSecond, 100);
}

}  // namespace
}  // namespace Tarn::Client::QelPatch
