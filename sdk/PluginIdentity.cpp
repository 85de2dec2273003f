#include "sdk/PluginIdentity.h"

#include <tuple>

#include "core/CheckedFormat.h"
#include "core/Logger.h"

namespace Tarn {

bool IsPluginApiCompatible(const PluginApiVersion& own, const PluginApiVersion& host) {
    return host.versionMajor == own.versionMajor &&
           std::tie(host.versionMinor, host.versionPatch) >= std::tie(own.versionMinor, own.versionPatch);
}

std::string FormatPluginApiVersion(const PluginApiVersion& version) {
    std::string text = CheckedFormat("%1.%2.%3", version.versionMajor, version.versionMinor, version.versionPatch);
    if (!version.prerelease.empty()) text += "-" + version.prerelease;
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

std::string GetFullNameFromShortNameAndType(const std::string& shortName, const PluginType& type) {
    if (type.name == "backend") return "tcx-be-" + shortName;
    if (type.name == "frontend") return "tcx-fe-" + shortName;

    const std::string message =
        CheckedFormat("GetFullNameFromShortNameAndType(\"%1\", \"%2\") called with an unknown type", shortName,
                      type.name + ":" + type.detail);
    LogPrintf(LogLevel::Error, LogCategory::kDebug, "            Plugin Manager| %s", message.c_str());
    return "tcx-xx-" + shortName;
}

PluginNameRecord MakePluginNameRecord(const std::string& shortName, const PluginType& type) {
    return {GetFullNameFromShortNameAndType(shortName, type), shortName, type};
}

}  // namespace Tarn
