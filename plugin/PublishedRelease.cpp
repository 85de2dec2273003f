/*
 * Holds one release record and answers for manifest URLs and toggles from it. Offer takes a
 * record, writes its text to disk and then applies the install's overrides in memory, so the file
 * keeps the text as it was given while the getters show what this install uses. Without a record
 * the getters return empty values or the fallback.
 */
#include "plugin/PublishedRelease.h"

#include <tuple>

#include "data/PatchDiskFileSystem.h"
#include "plugin/settings/Toggles.h"

namespace Tarn::Client::QelPatch {

std::string PublishedRelease::ManifestUrl(Component component) const {
    if (!record_) return "";
    return component == Component::Client ? record_->client_patch_url : record_->game_patch_url;
}

bool PublishedRelease::GetToggle(const std::string& name, bool fallback) const {
    if (!record_) return fallback;
    const auto found = record_->toggles.find(name);
    // The record gives a percentage, which IsInRollout turns into yes or no. The fallback plays no
    // part once the name is found.
    return found == record_->toggles.end() ? fallback : IsInRollout(host_, name, found->second);
}

std::map<std::string, bool> PublishedRelease::GetToggles() const {
    std::map<std::string, bool> toggles;
    if (!record_) return toggles;
    for (const auto& [name, percentage] : record_->toggles) toggles[name] = IsInRollout(host_, name, percentage);
    return toggles;
}

bool PublishedRelease::Offer(Api::PublishedReleaseResponse record, const std::string& text) {
    // The same version is dropped without a log line, and only a lower one is worth a message.
    if (record_ && record.version == record_->version) return false;
    if (record_ && record.version < record_->version) {
        LogWithFields(logger_,
                      "Ignoring published release information because the new version number ({new}) is older than the "
                      "previous one ({old})",
                      record.version, record_->version);
        return false;
    }

    LogWithFields(
        logger_,
        "Found latest published release (version {version}) with client URL {clientUrl} and game URL {gameUrl}",
        record.version, record.client_patch_url, record.game_patch_url);
    record_ = std::move(record);
    // A failed write changes nothing for this class, which reads only record_.
    std::ignore = PatchDiskFileSystem().WriteWholeFile(recordPath_, text);
    ApplyOverrides();
    return true;
}

void PublishedRelease::Forget() {
    record_.reset();
    std::ignore = PatchDiskFileSystem().DeletePath(recordPath_);
}

// Needs a record, as it writes into record_. The version stays untouched, so an override doesn't
// affect which records Offer takes later.
void PublishedRelease::ApplyOverrides() {
    if (const std::string& url = settings_.OfInstall().client_patch_url; !url.empty()) {
        LogWithFields(logger_, "Overriding latest published client release with {url}", url);
        record_->client_patch_url = url;
    }
    if (const std::string& url = settings_.OfInstall().game_patch_url; !url.empty()) {
        LogWithFields(logger_, "Overriding latest published game release with {url}", url);
        record_->game_patch_url = url;
    }
}

}  // namespace Tarn::Client::QelPatch
