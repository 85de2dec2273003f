// The JSON document through which installs learn a patchline's current releases:
//
//   {"version": 7, "toggles": {}, "client_patch_url": "…", "game_patch_url": "…", "timestamp": "2019-08-16T07:05:09Z"}
//
// A running plug-in takes a record only when its version is higher than that of the last one.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "tools/publish/Publisher.h"

namespace Tarn::Publish {

// Keeps what it doesn't know, such as the toggles that someone has set by hand.
class ReleaseRecord {
public:
    // A missing file gives version 0 with no releases; a malformed one is CorruptData.
    static Maybe<ReleaseRecord> Load(PatchFileSystem& fileSystem, const std::string& path);

    int32_t GetVersion() const;
    // Empty when the component has no release.
    std::string GetManifestUrl(Component component) const;

    // Names a new release, under the next version and the current time.
    void Advance(Component component, const std::string& manifestUrl);

    std::string ToJson() const;

private:
    ReleaseRecord() = default;
    void SetText(const char* name, const std::string& text);

    rapidjson::Document document_;
};

}  // namespace Tarn::Publish
