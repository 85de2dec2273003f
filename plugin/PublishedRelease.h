#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/PatchLogger.h"
#include "plugin/ApiTypes.h"
#include "plugin/Product.h"
#include "plugin/settings/Settings.h"

namespace Tarn::Client::QelPatch {

// The newest release record that the CDN has shown, with the install's overrides applied. For the host's thread only.
class PublishedRelease {
public:
    // The record's text is kept at the path for other programs to read.
    PublishedRelease(const PluginConnection& host, const Settings& settings, std::string recordPath, PatchLogger logger)
        : host_(host), settings_(settings), recordPath_(std::move(recordPath)), logger_(std::move(logger)) {}

    bool IsKnown() const { return record_.has_value(); }
    // Empty and 0 without a record.
    std::string ManifestUrl(Component component) const;
    uint64_t ReleaseId(Component component) const { return ReleaseIdOfManifestUrl(ManifestUrl(component)); }
    // The fallback counts when the record doesn't name the toggle.
    bool GetToggle(const std::string& name, bool fallback) const;
    // Every toggle that the record names.
    std::map<std::string, bool> GetToggles() const;

    // Takes the record, and returns true, unless it holds one whose version is no lower: a cache may serve an old one.
    bool Offer(Api::PublishedReleaseResponse record, const std::string& text);
    // After this, any version is taken.
    void Forget();

private:
    void ApplyOverrides();

    const PluginConnection& host_;
    const Settings& settings_;
    const std::string recordPath_;
    const PatchLogger logger_;
    std::optional<Api::PublishedReleaseResponse> record_;
};

}  // namespace Tarn::Client::QelPatch
