#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>

#include "core/Clock.h"

namespace Tarn::Client::QelPatch {

// The last few progress records of some work, about a second apart: the window over which its rates are measured.
template <class Record>
class SampleHistory {
public:
    struct Sample {
        SteadyTime time;
        Record record;
    };

    bool IsEmpty() const { return samples_.empty(); }
    bool IsSampleDue(SteadyTime now) const { return IsEmpty() || now - Newest().time > kInterval; }

    void Add(SteadyTime now, const Record& record) {
        samples_.push_back({now, record});
        if (samples_.size() > kCapacity) samples_.pop_front();
    }
    void Clear() { samples_.clear(); }

    // These need a sample.
    const Sample& Newest() const { return samples_.back(); }
    // How fast the count that `measure` reads from a record has grown since the oldest sample, per second.
    template <class Measure>
    double Rate(const Record& latest, SteadyTime now, Measure measure) const {
        const Sample& oldest = samples_.front();
        const uint64_t growth = measure(latest) - std::min(measure(latest), measure(oldest.record));
        return static_cast<double>(growth) / std::max(ToSeconds(now - oldest.time), 0.001);
    }

private:
    static constexpr size_t kCapacity = 5;
    static constexpr std::chrono::seconds kInterval{1};

    std::deque<Sample> samples_;
};

}  // namespace Tarn::Client::QelPatch
