// Entry header.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "download/Resolver.h"
#include "download/TransferOutcome.h"

namespace Tarn {

// Decides which of a host's addresses each connection slot of one downloader uses, learning their throughput as it
// goes. It has no lock: only that downloader's thread may call it.
class ResolverHolder {
public:
    ResolverHolder(const ClientOptions& options, PatchLogger logger, ResolveFunction resolve = ResolveHostname);

    // Takes note of how the slot's last transfer went and returns the address for its next one. A slot keeps an
    // address that works and is not crowded; otherwise it gets an untried one, or else the fastest per user.
    // Blocks while the host is resolved. Fails with AddressResolution, or with Cancelled when the token is set.
    Maybe<std::string> ChooseAddress(const std::string& hostname, uint32_t slotIndex,
                                     const TransferOutcome& lastOutcome, const CancellationToken* token);

private:
    // Shared by all hosts that resolve to the address.
    struct AddressRecord {
        std::string address;
        std::array<double, 4> samples{};  // bytes per second, as a ring
        uint32_t sampleCount = 0;
        uint32_t activeUses = 0;  // slots that got the address and have not yet reported on it
        uint64_t lastChoice = 0;  // the number of the call that last returned it

        bool IsIdleAndUntried() const { return sampleCount == 0 && activeUses == 0; }
        double Score() const;
    };

    struct HostEntry {
        std::vector<AddressRecord*> addresses;  // all that the host has ever resolved to
        std::map<uint32_t, AddressRecord*> slotAddresses;
        SteadyTime expiry = SteadyTime::min();

        AddressRecord& Best() const;
        bool ShouldKeep(const AddressRecord& previous) const;
    };

    Maybe<void> RefreshHost(HostEntry& host, const std::string& hostname, const CancellationToken* token);
    void RecordOutcome(const TransferOutcome& outcome);

    const std::chrono::seconds addressLifetime_;
    std::map<std::string, HostEntry> hosts_;
    std::map<std::string, AddressRecord> addresses_;
    uint64_t choices_ = 0;
    Resolver resolver_;
};

}  // namespace Tarn
