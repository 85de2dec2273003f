#include "download/ResolverHolder.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace Tarn {
namespace {

// A transfer that is over at once says little about throughput.
constexpr double kMinSampleSeconds = 0.1;

}  // namespace

ResolverHolder::ResolverHolder(const ClientOptions& options, PatchLogger logger, ResolveFunction resolve)
    : addressLifetime_(options.addressLifetimeSeconds), resolver_(options, std::move(logger), std::move(resolve)) {}

Maybe<std::string> ResolverHolder::ChooseAddress(const std::string& hostname, uint32_t slotIndex,
                                                 const TransferOutcome& lastOutcome, const CancellationToken* token) {
    HostEntry& host = hosts_[hostname];
    if (SteadyNow() >= host.expiry) TARN_TRY(RefreshHost(host, hostname, token));
    RecordOutcome(lastOutcome);

    AddressRecord*& chosen = host.slotAddresses[slotIndex];
    const bool failed = !lastOutcome.address.empty() && !lastOutcome.succeeded;
    if (!chosen || failed || !host.ShouldKeep(*chosen)) chosen = &host.Best();
    ++chosen->activeUses;
    chosen->lastChoice = ++choices_;
    return chosen->address;
}

Maybe<void> ResolverHolder::RefreshHost(HostEntry& host, const std::string& hostname, const CancellationToken* token) {
    const WaitableResult<AddressList> lookup = resolver_.Resolve(hostname);
    while (!lookup.WaitFor(kCancellationPollInterval)) TARN_TRY(CheckCancelled(token));

    Maybe<AddressList> resolved = lookup.Wait();
    if (!resolved) {
        Failure& failure = resolved.GetFailure();
        // A lookup that failed with a status of its own keeps it; the code says what else stopped it.
        if (!failure.GetFields().Find("errorCode")) {
            failure.GetFields().Set("errorCode", static_cast<int64_t>(failure.GetCode()));
        }
        return std::move(failure.WithCode(FailureCode::AddressResolution));
    }
    if (resolved->empty()) return Failure(FailureCode::AddressResolution, "No addresses found");

    for (const std::string& address : *resolved) {
        AddressRecord* record = &addresses_.try_emplace(address, AddressRecord{address}).first->second;
        if (std::ranges::count(host.addresses, record) == 0) host.addresses.push_back(record);
    }
    host.expiry = SteadyNow() + addressLifetime_;
    return kSuccess;
}

void ResolverHolder::RecordOutcome(const TransferOutcome& outcome) {
    const auto found = addresses_.find(outcome.address);
    if (found == addresses_.end() || found->second.activeUses == 0) return;

    AddressRecord& record = found->second;
    const double sample = static_cast<double>(outcome.bytes) / std::max(outcome.seconds, kMinSampleSeconds);
    if (!outcome.succeeded) {
        record.samples.fill(0);
    } else if (record.sampleCount == 0) {
        record.samples.fill(sample);
    } else {
        record.samples[record.sampleCount % record.samples.size()] = sample;
    }
    ++record.sampleCount;
    --record.activeUses;
}

double ResolverHolder::AddressRecord::Score() const {
    const double mean = sampleCount == 0 ? std::numeric_limits<double>::max()
                                         : std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
    return mean / (activeUses + 1) - activeUses;
}

// Ties go to the address that has waited longest. All failed addresses score alike, so they are tried in turn, and a
// dead one cannot shut out a live one that has failed once.
ResolverHolder::AddressRecord& ResolverHolder::HostEntry::Best() const {
    return **std::ranges::min_element(
        addresses, {}, [](const AddressRecord* record) { return std::pair(-record->Score(), record->lastChoice); });
}

bool ResolverHolder::HostEntry::ShouldKeep(const AddressRecord& previous) const {
    return previous.activeUses == 0 || std::ranges::none_of(addresses, &AddressRecord::IsIdleAndUntried);
}

}  // namespace Tarn
