/*
 * Reduces counts of finished and expected bytes to one percentage for the current stage.
 * ComputeOverallProgress picks the block of that stage, whose counters give a fraction from 0 to
 * 1. The counters stop at their totals instead of wrapping, so surplus bytes can't push the result
 * past the end.
 */
#include "update/PatchProgressRecord.h"

#include <algorithm>

namespace Tarn {
namespace {

// Adding the bits of a negative change subtracts it by unsigned wraparound: 10 and -3 give 7. For
// 10 and -20 the result would lie below zero, so it is 0.
uint64_t AddSigned(uint64_t value, int64_t change) {
    const auto bits = static_cast<uint64_t>(change);
    return change < 0 && -bits > value ? 0 : value + bits;
}

double UpdateFraction(const PatchProgressRecord::Update& update) {
    // The weights add up to 100 only within rounding, so dividing by their sum is what makes the end exact.
    const double whole = update.reuseWeight + update.writeWeight + update.downloadWeight;
    if (whole == 0) return 1;
    return (update.reuse.Fraction() * update.reuseWeight + update.write.Fraction() * update.writeWeight +
            update.download.Fraction() * update.downloadWeight) /
           whole;
}

double StageFraction(const PatchProgressRecord& record) {
    switch (record.stage) {
        case ProgressStage::FileDownload:
            return record.file.attempt.total == 0 ? 1 : record.file.Fraction();
        case ProgressStage::Update:
            return UpdateFraction(record.update);
        case ProgressStage::Rebuild:
            return record.rebuild.bytes.total == 0 ? 1 : record.rebuild.bytes.Fraction();
        case ProgressStage::None:
            break;
    }
    return 0;
}

}  // namespace

void ProgressCounter::Add(uint64_t amount) { done = done >= total || amount > total - done ? total : done + amount; }

double ProgressCounter::Fraction() const {
    return total == 0 ? 0 : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
}

void TransferProgress::Add(uint64_t amount) {
    bytes.Add(amount);
    attempt.Add(amount);
}

void TransferProgress::Restart(int64_t extraBytes) {
    if (attempt.total == 0) return;
    // Taken before the attempt is reset, as it depends on both. With 60 of 100 bytes done and 10
    // extra, the base becomes 0.6 and the new attempt expects 50; after 25 of those the fraction
    // is 0.8.
    baseFraction = Fraction();
    bytes.total = std::max(bytes.done, AddSigned(bytes.total, extraBytes));
    attempt = {.done = 0, .total = AddSigned(attempt.total - std::min(attempt.done, attempt.total), extraBytes)};
}

double TransferProgress::Fraction() const {
    const double fraction = attempt.Fraction();
    return fraction == 1 ? 1 : baseFraction + fraction * (1 - baseFraction);
}

double ComputeOverallProgress(const PatchProgressRecord& record) {
    return std::clamp(StageFraction(record) * 100, 0.0, 100.0);
}

}  // namespace Tarn
