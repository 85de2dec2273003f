#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace Tarn::StandIn {

// A list of what has happened, which any thread may add to and read.
template <class Entry>
class Journal {
public:
    void Add(Entry entry) {
        const std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }

    std::vector<Entry> All() const {
        const std::lock_guard lock(mutex_);
        return entries_;
    }

    // All the entries, leaving none.
    std::vector<Entry> Take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace Tarn::StandIn
