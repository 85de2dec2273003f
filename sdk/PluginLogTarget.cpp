#include "sdk/PluginLogTarget.h"

#include "core/Logger.h"

namespace Tarn {
namespace {

constexpr const char* kTargetName = "PluginLogTarget";

}  // namespace

const char* PluginLogTarget::GetName() const { return kTargetName; }

bool PluginLogTarget::Write(const LogRecord& record) {
    core_.log(&core_, static_cast<int32_t>(record.level), record.message);
    return true;
}

std::unique_ptr<PluginLogTarget> InstallPluginLogTarget(const CoreApi& core) {
    if (FindLogTarget(kTargetName)) return nullptr;

    for (LogTargetInterface* console : {GetStdOutLogTarget(), GetStdErrLogTarget(), GetDebuggerConsoleLogTarget()}) {
        if (console) console->Detach(console);
    }
    SetLogLevel(LogLevel::Okay);
    SetLogSuppressedCategories(LogCategory::kExtra);

    auto target = std::make_unique<PluginLogTarget>(core);
    target->Configure({.level = GetLogLevel()});
    return target;
}

}  // namespace Tarn
