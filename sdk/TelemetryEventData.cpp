#include "sdk/TelemetryEventData.h"

#include "core/CheckedFormat.h"
#include "core/Logger.h"

namespace Tarn {

TelemetryEventData::TelemetryEventData(const TelemetrySender& sender, std::string eventNamePrefix,
                                       std::string keyPrefix)
    : sender_(sender), eventNamePrefix_(std::move(eventNamePrefix)), keyPrefix_(std::move(keyPrefix)) {}

void TelemetryEventData::Add(const std::string& name, TelemetryValue value) {
    entries_[keyPrefix_.empty() ? name : CheckedFormat("%1.%2", keyPrefix_, name)] = std::move(value);
}

std::future<Maybe<void>> TelemetryEventData::Send(const std::string& eventName, const TelemetryFields& extra) const {
    return sender_.SendTelemetryEventAsync(eventNamePrefix_ + eventName, BuildFields(eventName, extra));
}

void TelemetryEventData::SendV3(const std::string& eventName, const TelemetryFields& extra) const {
    sender_.PostTelemetryEvent(eventNamePrefix_ + eventName, BuildFields(eventName, extra));
}

TelemetryFields TelemetryEventData::BuildFields(const std::string& eventName, const TelemetryFields& extra) const {
    TelemetryFields fields;
    for (const auto& [name, value] : entries_) {
        const auto* text = std::get_if<std::string>(&value);
        fields[name] = text ? *text : std::get<std::function<std::string()>>(value)();
    }
    for (const auto& [name, text] : extra) {
        if (fields.emplace(name, text).second) continue;
        LogPrintf(LogLevel::Error, LogCategory::kDebug, "eventData key collision, eventName=\"%s\" key=\"%s\"",
                  eventName.c_str(), name.c_str());
    }
    return fields;
}

}  // namespace Tarn
