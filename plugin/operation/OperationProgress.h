#pragma once

#include <chrono>
#include <map>
#include <optional>

#include "core/Clock.h"
#include "plugin/SampleHistory.h"
#include "update/UpdateEngine.h"

namespace Tarn::Client::QelPatch {

// Lets a progress record pass at most every 100 ms, and always at a new stage and at 100 %.
class ProgressThrottle {
public:
    bool Admit(const PatchProgressRecord& record, SteadyTime now);

private:
    SteadyTime lastTime_;
    std::optional<ProgressStage> lastStage_;
};

// What is known of one operation's progress: for the product state, the watchdog and the operation's report.
class OperationProgress {
public:
    struct Phase {
        SteadyTime start;
        std::optional<SteadyTime> end;  // none while it runs
        PatchProgressRecord last;
    };

    explicit OperationProgress(SteadyTime start) : start_(start) {}

    void Sample(const PatchProgressRecord& record, SteadyTime now);

    SteadyTime StartTime() const { return start_; }
    // All zero before the first record.
    const PatchProgressRecord& Latest() const { return latest_; }
    // The stage's most recent run; null when it hasn't begun.
    const Phase* FindPhase(ProgressStage stage) const;
    // All zero when the stage hasn't begun.
    PatchProgressRecord LastRecordOf(ProgressStage stage) const;

    // Of the current stage. A record becomes a sample only when the percentage has grown.
    const SampleHistory<PatchProgressRecord>& Samples() const { return samples_; }
    // When the operation was last seen to advance.
    SteadyTime LastAdvance() const { return samples_.IsEmpty() ? start_ : samples_.Newest().time; }

private:
    SteadyTime start_;
    PatchProgressRecord latest_;
    std::map<ProgressStage, Phase> phases_;
    SampleHistory<PatchProgressRecord> samples_;
};

}  // namespace Tarn::Client::QelPatch
