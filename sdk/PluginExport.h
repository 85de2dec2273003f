// Entry header.
#pragma once

#include <memory>

#include "core/Process.h"
#include "sdk/PluginBase.h"
#include "sdk/boundary/Guarded.h"

namespace Tarn {

// Creates and registers a plug-in. The host's block has no way to say that this failed, so then the process ends.
template <class Plugin>
void LoadPlugin(HostBlock* block, const char* shortName) {
    if (!RunGuarded("registration", [&] { RegisterPlugin(std::make_unique<Plugin>(), *block, shortName); })) {
        TerminateProcessNow();
    }
}

}  // namespace Tarn

// Defines a library's only export. Give qel_add_plugin the same name.
#define TARN_EXPORT_PLUGIN(exportName, Plugin, shortName)                                 \
    extern "C" [[gnu::visibility("default")]] void exportName(::Tarn::HostBlock* block) { \
        ::Tarn::LoadPlugin<Plugin>(block, shortName);                                     \
    }
