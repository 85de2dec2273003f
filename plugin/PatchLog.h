// How the records of the plug-in and of the patching library reach the host's log. Any thread may log.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "core/Clock.h"
#include "core/PatchLogger.h"

namespace Tarn::Client::QelPatch {

// Writes to the process's log with the prefix "Patcher: ". Records above the verbosity are suppressed there.
PatchLogger MakePatchLogger(int32_t verbosity);

// Keeps the texts of a whole operation at full verbosity, for the rare case that is worth all of them.
class RetainedLog {
public:
    explicit RetainedLog(PatchLogger next, size_t capacity = 2'000'000) : next_(std::move(next)), capacity_(capacity) {}

    // Keeps each text until the capacity is reached, and passes every record on. It must not outlive this object.
    PatchLogger GetLogger();

    // Writes what is kept straight to the process's log, oldest first.
    void Dump() const;
    void Clear();

private:
    struct Record {
        SystemTime time;
        std::string text;
    };

    void Keep(const std::string& text);

    const PatchLogger next_;
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<Record> records_;
};

}  // namespace Tarn::Client::QelPatch
