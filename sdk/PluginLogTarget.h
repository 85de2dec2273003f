#pragma once

#include <memory>

#include "core/LogTarget.h"
#include "sdk/HostAbi.h"

namespace Tarn {

// Hands each record's level and bare message to the host, on the thread that logs it.
class PluginLogTarget final : public LogTarget {
public:
    explicit PluginLogTarget(const CoreApi& core) : core_(core) {}
    ~PluginLogTarget() override { Detach(); }

    const char* GetName() const override;
    bool Write(const LogRecord& record) override;

private:
    const CoreApi& core_;
};

// Sends the process-wide logger's records to the host instead of the consoles, for as long as the result lives.
// Null when another plug-in object has done so already.
std::unique_ptr<PluginLogTarget> InstallPluginLogTarget(const CoreApi& core);

}  // namespace Tarn
