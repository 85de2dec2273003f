#include "core/LogTarget.h"

#include "core/LogFormat.h"
#include "core/Logger.h"

namespace Tarn {

LogTarget::LogTarget(LogTargetSettings settings) : LogTargetInterface(MakeInterface()) { Store(std::move(settings)); }

void LogTarget::Configure(LogTargetSettings settings) {
    Detach();
    Store(std::move(settings));
    AddToLogger();
}

void LogTarget::SetCategoryMasks(LogCategories included, LogCategories excluded) {
    const std::lock_guard lock(mutex_);
    settings_.included = included & ~excluded;
    settings_.excluded = excluded;
}

void LogTarget::AddToLogger() { AttachLogTargetOnce(this); }

void LogTarget::Detach() { DetachLogTarget(this); }

std::string LogTarget::FormatLine(const LogRecord& record) const {
    return FormatLogLine(Read(&LogTargetSettings::format), record);
}

void LogTarget::Store(LogTargetSettings settings) {
    settings.included &= ~settings.excluded;
    const std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

template <class T>
T LogTarget::Read(T LogTargetSettings::*setting) const {
    const std::lock_guard lock(mutex_);
    return settings_.*setting;
}

LogTargetInterface LogTarget::MakeInterface() {
    using Self = LogTargetInterface*;
    const auto setLevel = [](Self self, LogLevel level) {
        const std::lock_guard lock(From(self).mutex_);
        From(self).settings_.level = level;
    };
    const auto setMasks = [](Self self, LogCategories included, LogCategories excluded) {
        From(self).SetCategoryMasks(included, excluded);
    };
    return {
        .GetVersion = [](Self) { return 1; },
        .SetLevel = setLevel,
        .GetLevel = [](Self self) { return From(self).Read(&LogTargetSettings::level); },
        .SetCategoryMasks = setMasks,
        .GetIncludedCategories = [](Self self) { return From(self).Read(&LogTargetSettings::included); },
        .GetExcludedCategories = [](Self self) { return From(self).Read(&LogTargetSettings::excluded); },
        .GetName = [](Self self) { return From(self).GetName(); },
        .GetFormat = [](Self self) { return From(self).settings_.format.c_str(); },
        .Attach = AttachLogTargetOnce,
        .Detach = DetachLogTarget,
        .IsAttached = IsLogTargetAttached,
        .Write = [](Self self, const LogRecord* record) { return From(self).Write(*record); },
    };
}

}  // namespace Tarn
