#pragma once

#include <mutex>
#include <string>

#include "core/LogRecord.h"

namespace Tarn {

// A target as the logger sees it: plain C functions, so that another module can supply one.
struct LogTargetInterface {
    int32_t (*GetVersion)(LogTargetInterface*);
    void (*SetLevel)(LogTargetInterface*, LogLevel);
    LogLevel (*GetLevel)(LogTargetInterface*);
    void (*SetCategoryMasks)(LogTargetInterface*, LogCategories included, LogCategories excluded);
    LogCategories (*GetIncludedCategories)(LogTargetInterface*);
    LogCategories (*GetExcludedCategories)(LogTargetInterface*);
    const char* (*GetName)(LogTargetInterface*);
    const char* (*GetFormat)(LogTargetInterface*);
    void (*Attach)(LogTargetInterface*);
    void (*Detach)(LogTargetInterface*);
    bool (*IsAttached)(LogTargetInterface*);
    bool (*Write)(LogTargetInterface*, const LogRecord*);
};

struct LogTargetSettings {
    LogLevel level = LogLevel::Warn;
    LogCategories included = 0;             // when not 0, a record with categories must share one with it
    LogCategories excluded = 0;             // wins over included
    std::string format = "#D| #L| #G| #M";  // see FormatLogLine
};

// The base of our own targets. A derived class calls Detach in its destructor, before its members go.
// The logger's lock is taken before a target's, never after.
class LogTarget : private LogTargetInterface {
public:
    explicit LogTarget(LogTargetSettings settings = {});
    LogTarget(const LogTarget&) = delete;
    LogTarget& operator=(const LogTarget&) = delete;
    virtual ~LogTarget() = default;

    LogTargetInterface* GetInterface() { return this; }

    // Stores the settings and leaves the target attached.
    void Configure(LogTargetSettings settings);
    void SetCategoryMasks(LogCategories included, LogCategories excluded);
    // Both do nothing when it is so already.
    void AddToLogger();
    void Detach();

    virtual const char* GetName() const = 0;
    // Returns whether the record was written.
    virtual bool Write(const LogRecord& record) = 0;

protected:
    // The record as one line in this target's format.
    std::string FormatLine(const LogRecord& record) const;

private:
    static LogTarget& From(LogTargetInterface* table) { return *static_cast<LogTarget*>(table); }
    static LogTargetInterface MakeInterface();
    void Store(LogTargetSettings settings);
    template <class T>
    T Read(T LogTargetSettings::*setting) const;

    mutable std::mutex mutex_;
    LogTargetSettings settings_;
};

}  // namespace Tarn
