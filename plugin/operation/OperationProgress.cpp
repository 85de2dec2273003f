/*
 * Thins out progress records for display, and keeps the times, last record and samples of each
 * stage's latest run.
 */
#include "plugin/operation/OperationProgress.h"

namespace Tarn::Client::QelPatch {

bool ProgressThrottle::Admit(const PatchProgressRecord& record, SteadyTime now) {
    constexpr std::chrono::milliseconds kInterval{100};
    // The first record passes because lastStage_ is still empty. The interval runs from the last
    // admitted record: after one at 0 ms, one at 100 ms is refused and one at 101 ms passes.
    if (record.stage == lastStage_ && record.progress != 100.0 && now - lastTime_ <= kInterval) return false;
    lastTime_ = now;
    lastStage_ = record.stage;
    return true;
}

void OperationProgress::Sample(const PatchProgressRecord& record, SteadyTime now) {
    if (samples_.IsEmpty() || record.stage != latest_.stage) {
        // The stage that is left gets its end time before the samples start afresh. A stage that
        // comes again overwrites its earlier phase.
        if (!samples_.IsEmpty()) phases_[latest_.stage].end = now;
        phases_[record.stage] = {.start = now};
        samples_.Clear();
        samples_.Add(now, record);
    } else if (samples_.IsSampleDue(now) && record.progress > samples_.Newest().record.progress) {
        samples_.Add(now, record);
    }
    latest_ = phases_[record.stage].last = record;
}

const OperationProgress::Phase* OperationProgress::FindPhase(ProgressStage stage) const {
    const auto found = phases_.find(stage);
    return found == phases_.end() ? nullptr : &found->second;
}

PatchProgressRecord OperationProgress::LastRecordOf(ProgressStage stage) const {
    const Phase* phase = FindPhase(stage);
    return phase ? phase->last : PatchProgressRecord();
}

}  // namespace Tarn::Client::QelPatch
