// Entry header.
// What a plug-in is called, and which hosts it can serve.
#pragma once

#include <cstdint>
#include <string>

namespace Tarn {

struct PluginApiVersion {
    uint32_t versionMajor = 0;
    uint32_t versionMinor = 0;
    uint32_t versionPatch = 0;
    std::string prerelease;
    std::string build;
};

// The version that this SDK is written against.
inline PluginApiVersion OwnPluginApiVersion() { return {18, 3, 0}; }

// Whether the host has the same major version and is otherwise no older.
bool IsPluginApiCompatible(const PluginApiVersion& own, const PluginApiVersion& host);

// "1.2.3-rc1+42"
std::string FormatPluginApiVersion(const PluginApiVersion& version);

struct PluginType {
    std::string name;  // "backend" or "frontend"
    std::string detail;
};

struct PluginNameRecord {
    std::string fullName;
    std::string shortName;
    PluginType type;
};

// "tcx-be-qel-patch". An unknown type is logged, and still gets a name.
std::string GetFullNameFromShortNameAndType(const std::string& shortName, const PluginType& type);

PluginNameRecord MakePluginNameRecord(const std::string& shortName, const PluginType& type);

}  // namespace Tarn
