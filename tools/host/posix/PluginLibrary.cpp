/*
 * Loads a plug-in through the POSIX dynamic loader and looks up its entry point, returning both
 * together or a failure.
 */
#include "tools/host/PluginLibrary.h"

#include <dlfcn.h>

namespace Tarn::StandIn {

std::string PluginFileName(const std::string& name) { return name + ".so"; }

Maybe<PluginLibrary> OpenPluginLibrary(const std::string& path, const std::string& exportName) {
    // A bare name would be looked for among the system's libraries.
    void* const module = dlopen((path.find('/') == path.npos ? "./" + path : path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return MakeFailure("Couldn't load {path}: {error}", path, dlerror());
    // The library owns the handle before the export is checked, so the failure return below closes
    // it again.
    PluginLibrary library{{module, dlclose}, reinterpret_cast<PluginExport>(dlsym(module, exportName.c_str()))};
    if (!library.entry) return MakeFailure("{path} doesn't export {name}", path, exportName);
    return library;
}

}  // namespace Tarn::StandIn
