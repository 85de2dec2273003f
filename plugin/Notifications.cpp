#include "plugin/Notifications.h"

#include <algorithm>

#include "core/Uuid.h"
#include "plugin/SystemProbes.h"
#include "sdk/events/ResourcePublishing.h"

namespace Tarn::Client::QelPatch {

using Api::NotificationId;

void Notifications::Add(const Failure& failure, Component component) {
    LogFailureError(logger_, failure);

    Api::PatcherNotification notification = {FormatUuidText(CreateUuid()), Classify(failure)};
    if (notification.notificationId == NotificationId::NotEnoughDiskSpace) {
        notification.data["requiredDiskBytes"].SetUnsigned(installs_.EstimateRequiredDiskBytes(component).ValueOr(0));
    }
    notifications_.push_back(std::move(notification));
    PublishResource(host_, PluginResourceEventType::Update, kNotificationsUri, notifications_);
}

void Notifications::Delete(const std::string& id) {
    const auto found = std::ranges::find(notifications_, id, &Api::PatcherNotification::id);
    if (found != notifications_.end()) notifications_.erase(found);
}

NotificationId Notifications::Classify(const Failure& failure) const {
    switch (failure.GetCode()) {
        case FailureCode::Cancelled:
        case FailureCode::DownloaderConnection:
        case FailureCode::AddressResolution:
            return NotificationId::ConnectionError;
        case FailureCode::NoDiskSpace:
            return NotificationId::NotEnoughDiskSpace;
        case FailureCode::AccessDenied:
            if (CheckFilePermissions(failure, logger_)) return NotificationId::BrokenPermissions;
            [[fallthrough]];
        default:
            return NotificationId::UnspecifiedError;
    }
}

}  // namespace Tarn::Client::QelPatch
