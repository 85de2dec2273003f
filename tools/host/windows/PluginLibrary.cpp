#include "tools/host/PluginLibrary.h"

#include <algorithm>

#include "core/SystemError.h"
#include "core/Unicode.h"
#include "core/windows/Win32.h"

namespace Tarn::StandIn {

namespace {

// LoadLibrary adds ".dll" to a file name without an extension, unless it ends in ".". The long form would keep that "."
// as part of the name, so such a path goes in the plain form, which drops it. The path is absolute, and one that the
// two forms read otherwise has been refused before.
std::wstring LibraryPath(const std::string& path) {
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    if (name.find('.') != std::string::npos) return WidePath(path);
    std::wstring plain = Utf8ToWide(path) + L".";
    std::ranges::replace(plain, L'/', L'\\');
    return plain;
}

}  // namespace

std::string PluginFileName(const std::string& name) { return name + ".dll"; }

Maybe<PluginLibrary> OpenPluginLibrary(const std::string& path, const std::string& exportName) {
    UniqueLibrary module(LoadLibraryW(LibraryPath(path).c_str()));
    if (!module) return MakeLastErrorFailure("Couldn't load {path}", path);
    const PluginExport entry = FindFunction<void(HostBlock*)>(module.get(), exportName.c_str());
    if (!entry) return MakeFailure("{path} doesn't export {name}", path, exportName);
    return PluginLibrary{std::move(module), entry};
}

}  // namespace Tarn::StandIn
