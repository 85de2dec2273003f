#pragma once

#include <memory>
#include <string>

#include "core/Maybe.h"
#include "sdk/HostAbi.h"

namespace Tarn::StandIn {

// "qel-patch" gives "qel-patch.so" or "qel-patch.dll".
std::string PluginFileName(const std::string& name);

// A loaded library, which is unloaded with its last copy.
struct PluginLibrary {
    std::shared_ptr<void> module;
    PluginExport entry = nullptr;
};

// Fails when the file cannot be loaded or lacks the export.
Maybe<PluginLibrary> OpenPluginLibrary(const std::string& path, const std::string& exportName);

}  // namespace Tarn::StandIn
