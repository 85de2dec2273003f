#pragma once

#include <string>
#include <vector>

#include "plugin/ApiTypes.h"
#include "plugin/install/Installs.h"

namespace Tarn::Client::QelPatch {

inline constexpr const char* kNotificationsUri = "/qel-patch/v1/notifications";

// What the user is told of failed operations, until the host deletes it. For the host's thread only.
class Notifications {
public:
    Notifications(const PluginConnection& host, const Installs& installs, PatchLogger logger)
        : host_(host), installs_(installs), logger_(std::move(logger)) {}

    // Oldest first.
    const std::vector<Api::PatcherNotification>& All() const { return notifications_; }

    // Logs the failure, adds a notification of it and publishes the list.
    void Add(const Failure& failure, Component component);
    // Ignores an unknown ID, and publishes nothing.
    void Delete(const std::string& id);

private:
    Api::NotificationId Classify(const Failure& failure) const;

    const PluginConnection& host_;
    const Installs& installs_;
    const PatchLogger logger_;
    std::vector<Api::PatcherNotification> notifications_;
};

}  // namespace Tarn::Client::QelPatch
