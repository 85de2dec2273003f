#include "core/Logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/PatchLogger.h"
#include "core/Process.h"

namespace Tarn {
namespace {

using namespace LogCategory;

class ConsoleLogTarget final : public LogTarget {
public:
    using Output = void (*)(const std::string& line);

    ConsoleLogTarget(const char* name, Output output, LogTargetSettings settings)
        : LogTarget(std::move(settings)), name_(name), output_(output) {}

    const char* GetName() const override { return name_; }

    bool Write(const LogRecord& record) override {
        output_(FormatLine(record));
        return true;
    }

private:
    const char* name_;
    Output output_;
};

void WriteLine(const std::string& line, FILE* stream) {
    std::fputs(line.c_str(), stream);
    std::fflush(stream);
}

// What lasts from the logger's start to its last release.
struct AttachedTargets {
    ConsoleLogTarget stdErr{"StdErrLogTarget",
                            [](const std::string& line) { WriteLine(line, stderr); },
                            {.included = kDebug, .excluded = kGeneral, .format = "#E(#T): #L| #M"}};
    ConsoleLogTarget stdOut{"StdOutLogTarget",
                            [](const std::string& line) { WriteLine(line, stdout); },
                            {.included = kGeneral, .excluded = kDebug, .format = "#M"}};
    ConsoleLogTarget debugger{
        "DebuggerConsoleLogTarget", WriteDebuggerOutput, {.included = kDebug, .format = "#E(#T): #L| #M"}};
    std::vector<LogTargetInterface*> list = {stdErr.GetInterface(), debugger.GetInterface()};
};

struct Logger {
    // Read without the lock, so that a message that is filtered out costs next to nothing.
    std::atomic<bool> disabled = false;
    std::atomic<LogLevel> level = LogLevel::Warn;
    std::atomic<LogCategories> suppressed = kExtra;

    std::recursive_mutex mutex;  // recursive, since a target detaches itself through the logger
    int references = 0;
    std::unique_ptr<AttachedTargets> targets = std::make_unique<AttachedTargets>();
};

Logger& TheLogger() {
    static Logger logger;
    return logger;
}

template <class Action>
auto WithTargets(Action action) {
    const std::lock_guard lock(TheLogger().mutex);
    return action(*TheLogger().targets);
}

bool Accepts(LogTargetInterface* target, const LogRecord& record) {
    if (record.level < target->GetLevel(target)) return false;
    if (record.categories == 0) return true;
    const LogCategories included = target->GetIncludedCategories(target);
    return !(record.categories & target->GetExcludedCategories(target)) &&
           (!included || (record.categories & included));
}

}  // namespace

void AddRefLogger() {
    const std::lock_guard lock(TheLogger().mutex);
    ++TheLogger().references;
}

void ReleaseLogger() {
    Logger& logger = TheLogger();
    const std::lock_guard lock(logger.mutex);
    if (--logger.references > 0) return;

    const std::vector<LogTargetInterface*> attached = logger.targets->list;
    std::for_each(attached.rbegin(), attached.rend(), [](LogTargetInterface* target) { target->Detach(target); });
    logger.targets = std::make_unique<AttachedTargets>();
    logger.disabled = false;
    logger.level = LogLevel::Warn;
    logger.suppressed = kExtra;
}

void SetLogLevel(LogLevel level) { TheLogger().level = level; }
LogLevel GetLogLevel() { return TheLogger().level; }
void SetLogSuppressedCategories(LogCategories categories) { TheLogger().suppressed = categories; }
LogCategories GetLogSuppressedCategories() { return TheLogger().suppressed; }
void DisableLogging() { TheLogger().disabled = true; }
void EnableLogging() { TheLogger().disabled = false; }

void AttachLogTarget(LogTargetInterface* target) {
    WithTargets([&](AttachedTargets& targets) { targets.list.push_back(target); });
}

void DetachLogTarget(LogTargetInterface* target) {
    WithTargets([&](AttachedTargets& targets) { std::erase(targets.list, target); });
}

void AttachLogTargetOnce(LogTargetInterface* target) {
    const std::lock_guard lock(TheLogger().mutex);
    if (!IsLogTargetAttached(target)) AttachLogTarget(target);
}

bool IsLogTargetAttached(LogTargetInterface* target) {
    return WithTargets([&](AttachedTargets& targets) { return std::ranges::count(targets.list, target) > 0; });
}

LogTargetInterface* FindLogTarget(const char* name) {
    const auto hasName = [&](LogTargetInterface* target) { return std::strcmp(target->GetName(target), name) == 0; };
    return WithTargets([&](AttachedTargets& targets) {
        const auto found = std::ranges::find_if(targets.list, hasName);
        return found == targets.list.end() ? nullptr : *found;
    });
}

LogTargetInterface* GetStdOutLogTarget() {
    return WithTargets([](AttachedTargets& targets) { return targets.stdOut.GetInterface(); });
}

LogTargetInterface* GetStdErrLogTarget() {
    return WithTargets([](AttachedTargets& targets) { return targets.stdErr.GetInterface(); });
}

LogTargetInterface* GetDebuggerConsoleLogTarget() {
    return WithTargets([](AttachedTargets& targets) { return targets.debugger.GetInterface(); });
}

void WriteLogV(LogLevel level, LogCategories categories, const char* format, va_list arguments) {
    const Logger& logger = TheLogger();
    if (logger.disabled || level < logger.level || (categories & logger.suppressed)) return;

    char message[kLogBufferSize];
    if (std::vsnprintf(message, sizeof message, format, arguments) < 0) return;
    const LogRecord record{GetLocalTimeFields(), level, categories, message};
    WithTargets([&](AttachedTargets& targets) {
        for (LogTargetInterface* target : targets.list) {
            if (Accepts(target, record)) target->Write(target, &record);
        }
    });
}

void LogPrintf(LogLevel level, LogCategories categories, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteLogV(level, categories, format, arguments);
    va_end(arguments);
}

void WriteStructuredLog(LogLevel level, const FieldMap& fields, const std::string& text) {
    LogPrintf(level, kStructured | (GetVerbosity(fields) > 0 ? kExtra : 0), "%s", text.c_str());
}

void ReportAssertion(const char* expression, const char* description, const char* file, int line,
                     const char* function) {
    std::string report = "Assertion failed!\n\n";
    const auto add = [&](const char* label, const char* text) {
        if (text && *text) report.append(label).append(text);
    };
    add("File: ", file);
    if (line != 0) add("\nLine: ", std::to_string(line).c_str());
    add("\nFunction: ", function);
    add("\nExpression: ", expression);
    add("\n\nDescription: ", description);
    LogPrintf(LogLevel::Error, kDebug, "%s", report.c_str());
}

}  // namespace Tarn
