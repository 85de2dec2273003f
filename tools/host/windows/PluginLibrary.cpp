#include "tools/host/PluginLibrary.h"

#include "core/Strings.h"
#include "core/SystemError.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"

namespace Tarn::StandIn {

std::string PluginFileName(const std::string& name) { return name + ".dll"; }

Maybe<PluginLibrary> OpenPluginLibrary(const std::string& path, const std::string& exportName) {
    const std::wstring nativePath = Utf8ToWide(ReplaceAll(path, "/", "\\"));
    UniqueLibrary module(LoadLibraryW(nativePath.c_str()));
    if (!module) return MakeLastErrorFailure("Couldn't load {path}", path);
    const PluginExport entry = FindFunction<void(HostBlock*)>(module.get(), exportName.c_str());
    if (!entry) return MakeFailure("{path} doesn't export {name}", path, exportName);
    return PluginLibrary{std::move(module), entry};
}

}  // namespace Tarn::StandIn
