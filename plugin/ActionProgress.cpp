/*
 * Turns an operation's latest progress record into byte counts, rates and a kind of work. The
 * stage chooses between the manifest download, the rebuild and the update, and other stages give
 * zeros. Small functions pick the bytes out of a record; the samples call them to work out a rate,
 * so that rate and count rest on the same counters. For the game, the manifest download and the
 * update share one bar, which the two manifest constants divide.
 */
#include "plugin/ActionProgress.h"

namespace Tarn::Client::QelPatch {
namespace {

using Api::ComponentStateWorkType;

// The manifest's download fills the start of the game's progress bar, so that the bar doesn't run through twice.
constexpr double kManifestShare = 0.0525;
constexpr double kManifestScale = 400.0 / 21;  // its inverse

uint64_t Scale(uint64_t bytes, double factor) { return static_cast<uint64_t>(static_cast<double>(bytes) * factor); }

uint64_t ManifestBytes(const PatchProgressRecord& record) { return record.file.bytes.done; }
uint64_t RebuildBytes(const PatchProgressRecord& record) { return record.rebuild.bytes.done; }
uint64_t NetworkBytes(const PatchProgressRecord& record) { return record.update.download.bytes.done; }
// Sums the same three counters whose totals make up the required bytes in DescribeUpdate. Both
// sums must change together, or the bar would not end full.
uint64_t UpdateBytes(const PatchProgressRecord& record) {
    return record.update.reuse.done + record.update.write.done + NetworkBytes(record);
}

Api::ComponentActionProgress DescribeManifestDownload(const OperationProgress& progress, SteadyTime now) {
    const PatchProgressRecord& latest = progress.Latest();
    // Only the required bytes are scaled, so the download ends near the start of the bar: a
    // manifest of 1000 bytes is shown as 1000 of 19047, or 5.25%.
    const Api::ComponentStateProgress bytes = {ManifestBytes(latest), Scale(latest.file.bytes.total, kManifestScale),
                                               progress.Samples().Rate(latest, now, ManifestBytes)};
    return {.total = bytes, .network = bytes, .primaryWork = ComponentStateWorkType::Scanning};
}

Api::ComponentActionProgress DescribeRebuild(const OperationProgress& progress, SteadyTime now) {
    const PatchProgressRecord& latest = progress.Latest();
    const Api::ComponentStateProgress bytes = {RebuildBytes(latest), latest.rebuild.bytes.total,
                                               progress.Samples().Rate(latest, now, RebuildBytes)};
    return {.total = bytes, .network = bytes, .primaryWork = ComponentStateWorkType::Disk};
}

// A rebuild has a bar of its own, and the update after it starts from nothing.
bool ContinuesManifestDownload(const OperationProgress& progress) {
    // A total of zero stands for a stage that did not take place.
    return progress.LastRecordOf(ProgressStage::FileDownload).file.bytes.total != 0 &&
           progress.LastRecordOf(ProgressStage::Rebuild).rebuild.files.total == 0;
}

// Adds the same amount to both sides, so 0 of 1010 becomes 53 of 1063, and a finished update still
// ends full. The share has to be computed before bytesRequired grows.
void AddManifestShare(Api::ComponentStateProgress& bytes) {
    const uint64_t share = Scale(bytes.bytesRequired, kManifestShare);
    bytes.bytesComplete += share;
    bytes.bytesRequired += share;
}

Api::ComponentActionProgress DescribeUpdate(const OperationProgress& progress, Component component, SteadyTime now) {
    const PatchProgressRecord& latest = progress.Latest();
    const ProgressCounter& download = latest.update.download.bytes;
    const uint64_t diskBytes = latest.update.reuse.total + latest.update.write.total;
    // Also true from the start when there is nothing to download but there is work on the disk.
    // Without any totals it stays false, and the work is shown as Network.
    const bool onlyDiskLeft = download.done >= download.total && diskBytes > 0;
    const double rate = progress.Samples().Rate(latest, now, UpdateBytes);
    // A finished download has no new bytes to measure, so the overall rate takes the place of its
    // own.
    const double networkRate = onlyDiskLeft ? rate : progress.Samples().Rate(latest, now, NetworkBytes);

    Api::ComponentActionProgress result = {
        .total = {UpdateBytes(latest), diskBytes + download.total, rate},
        .network = {download.done, download.total, networkRate},
        .primaryWork = onlyDiskLeft ? ComponentStateWorkType::Disk : ComponentStateWorkType::Network};
    if (component == Component::Game && ContinuesManifestDownload(progress)) {
        AddManifestShare(result.total);
        AddManifestShare(result.network);
    }
    return result;
}

}  // namespace

Api::ComponentActionProgress DescribeProgress(const OperationProgress& progress, Component component, SteadyTime now) {
    const ProgressStage stage = progress.Latest().stage;
    if (stage == ProgressStage::Update) return DescribeUpdate(progress, component, now);
    if (stage == ProgressStage::Rebuild) return DescribeRebuild(progress, now);
    // For other components the manifest download shows as zeros.
    if (stage == ProgressStage::FileDownload && component == Component::Game) {
        return DescribeManifestDownload(progress, now);
    }
    return {};
}

}  // namespace Tarn::Client::QelPatch
