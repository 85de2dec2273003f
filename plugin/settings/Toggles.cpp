#include "plugin/settings/Toggles.h"

#include <algorithm>
#include <random>

#include "core/HttpText.h"
#include "sdk/InstallSettings.h"

namespace Tarn::Client::QelPatch {
namespace {

// The name comes from the CDN, and must not lead to another setting.
std::string NumberKey(const std::string& toggle) {
    const std::string name = UrlEncode(toggle, /*encodeSlash=*/true);
    return "patcher/toggles/" + (name == "." || name == ".." ? "_" + name : name);
}

int64_t GetInstallNumber(const PluginConnection& host, const std::string& toggle) {
    const BindingValue stored = GetInstallSetting(host, NumberKey(toggle)).ValueOr();
    if (stored.IsInteger()) return stored.GetNumberAsInt64();

    const uint32_t drawn = std::random_device()();
    SetInstallSetting(host, NumberKey(toggle), drawn);
    return drawn;
}

}  // namespace

bool IsInRollout(const PluginConnection& host, const std::string& toggle, double percentage) {
    constexpr double kNumbersPerPercent = 42'949'672.95;
    const int64_t number = GetInstallNumber(host, toggle);
    return percentage >= 100 || number < static_cast<int64_t>(std::max(0.0, percentage) * kNumbersPerPercent);
}

void AdoptInstallIdentifier(const PluginConnection& host) {
    const std::string key = NumberKey("new_game_patcher");
    const BindingValue identifier = GetInstallSetting(host, "patcher/install-identifier").ValueOr();
    if (identifier.IsInteger() && GetInstallSetting(host, key).ValueOr().IsEmpty()) {
        SetInstallSetting(host, key, identifier);
    }
}

}  // namespace Tarn::Client::QelPatch
