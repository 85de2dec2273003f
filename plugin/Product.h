// The product that the plug-in keeps up to date, and the names of its parts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Tarn::Client::QelPatch {

enum class Component { Client, Game };
inline constexpr std::array kComponents = {Component::Client, Component::Game};

template <class T>
struct PerComponent {
    T client;
    T game;

    constexpr T& operator[](Component component) { return component == Component::Client ? client : game; }
    constexpr const T& operator[](Component component) const { return component == Component::Client ? client : game; }
};

inline constexpr const char* kProductKey = "qelric";
// A component's name in the files of an install, and its name for the host and in telemetry.
inline constexpr PerComponent<const char*> kProductWords = {"QelricClient", "Game"};
inline constexpr PerComponent<const char*> kSolutionNames = {"qelric_client_sln", "qel_game_client_sln"};

inline constexpr const char* kClientExecutable = "QelricClient.exe";
inline constexpr const char* kGameExecutable = "Qelric.exe";
inline constexpr const char* kCrashHandlerExecutable = "QelricCrashHandler.exe";

// The entries of the client's folder that belong to no release, as patterns of MatchesPathPattern.
inline constexpr std::array kInstallLayoutNames = {
    "Config",
    "Cookies",
    "DATA",
    "Game",
    "Logs",
    "SILO",
    "Update",
    "debug.log",
    "Game.db",
    "Game.db-journal",
    "Game.db-chunks",
    "Game.db-chunks-new",
    "Game.db-lock",
    "Game.manifest",
    "QelricClient.db",
    "QelricClient.db-journal",
    "QelricClient.db-chunks",
    "QelricClient.db-chunks-new",
    "QelricClient.db-lock",
    "QelricClient.manifest",
    "patchline.json",
    "lockfile",
    "lockfile_",
    "SOFT_REPAIR",
    "installation_guid",
    "Uninstall*",
};

// The release that the manifest URL names, as the engine reads it (ParseReleaseId). 0, as for an empty URL or one that
// names no release, stands for none.
uint64_t ReleaseIdOfManifestUrl(std::string_view url);

}  // namespace Tarn::Client::QelPatch
