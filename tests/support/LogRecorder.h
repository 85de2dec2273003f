#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/PatchLogger.h"

namespace Tarn::Testing {

// Keeps what is written to its logger, from any thread. It must outlive those who log.
class LogRecorder {
public:
    struct Record {
        LogLevel level;
        FieldMap fields;
        std::string text;

        // The field's value; throws, and so fails the test, when it is absent or of another type.
        template <class T>
        T Get(std::string_view name) const {
            if (const T* value = fields.Get<T>(name)) return *value;
            throw std::out_of_range("No field " + std::string(name) + " of that type in: " + text);
        }
    };

    PatchLogger GetLogger(int32_t verbosity = 2) {
        const auto keep = [this](LogLevel level, const FieldMap& fields, const std::string& text) {
            const std::lock_guard lock(mutex_);
            records_.push_back({level, fields, text});
        };
        return {keep, verbosity};
    }

    std::vector<Record> Records() const {
        const std::lock_guard lock(mutex_);
        return records_;
    }

    std::vector<Record> Events(std::string_view name) const {
        std::vector<Record> events;
        const std::lock_guard lock(mutex_);
        std::ranges::copy_if(records_, std::back_inserter(events), [&](const Record& record) {
            const std::string* event = record.fields.Get<std::string>(kEventField);
            return event && *event == name;
        });
        return events;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        const std::lock_guard lock(mutex_);
        for (const Record& record : records_) texts.push_back(record.text);
        return texts;
    }

    void Clear() {
        const std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace Tarn::Testing
