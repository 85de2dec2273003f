#include "tools/host/PluginLibrary.h"

#include "core/SystemError.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"

namespace Tarn::StandIn {

std::string PluginFileName(const std::string& name) { return name + ".dll"; }

Maybe<PluginLibrary> OpenPluginLibrary(const std::string& path, const std::string& exportName) {
    // In the long form, which Windows takes as it stands, as every other call of the program does.
    UniqueLibrary module(LoadLibraryW(WidePath(path).c_str()));
    if (!module) return MakeLastErrorFailure("Couldn't load {path}", path);
    const PluginExport entry = FindFunction<void(HostBlock*)>(module.get(), exportName.c_str());
    if (!entry) return MakeFailure("{path} doesn't export {name}", path, exportName);
    return PluginLibrary{std::move(module), entry};
}

}  // namespace Tarn::StandIn
