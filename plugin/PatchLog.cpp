/*
 * Passes log records on to the process's log, and can also keep their texts so that they can be
 * written out later. The retaining logger stores a text under the mutex and then hands the record
 * to the next logger, so a full store ends the keeping but not the forwarding.
 */
#include "plugin/PatchLog.h"

#include <functional>

#include "core/Logger.h"

namespace Tarn::Client::QelPatch {
namespace {

// The process's log suppresses whatever is marked as verbose, so a record that is wanted loses the mark.
void ForwardPatcherLog(int32_t verbosity, LogLevel level, FieldMap fields, const std::string& text) {
    // With a verbosity of 1, a record of 1 loses the field and a record of 2 keeps it.
    if (GetVerbosity(fields) <= verbosity) fields.Erase(kVerbosityField);
    WriteStructuredLog(level, fields, "Patcher: " + text);
}

}  // namespace

PatchLogger MakePatchLogger(int32_t verbosity) { return {std::bind_front(ForwardPatcherLog, verbosity), verbosity}; }

PatchLogger RetainedLog::GetLogger() {
    const auto sink = [this](LogLevel level, const FieldMap& fields, const std::string& text) {
        Keep(text);
        InvokeLogSink(next_, level, fields, text);
    };
    return {sink, 2};
}

void RetainedLog::Dump() const {
    const std::lock_guard lock(mutex_);
    for (const Record& record : records_) {
        const auto time = std::chrono::floor<std::chrono::milliseconds>(record.time.time_since_epoch());
        LogPrintf(LogLevel::Okay, LogCategory::kGeneral, "Patcher: %s %s", FormatIso8601Utc(time).c_str(),
                  record.text.c_str());
    }
}

void RetainedLog::Clear() {
    const std::lock_guard lock(mutex_);
    records_.clear();
}

void RetainedLog::Keep(const std::string& text) {
    const std::lock_guard lock(mutex_);
    // At capacity the oldest texts stay and new ones are dropped.
    if (records_.size() < capacity_) records_.push_back({SystemNow(), text});
}

}  // namespace Tarn::Client::QelPatch
