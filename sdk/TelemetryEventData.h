// Entry header.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <string>
#include <variant>

#include "sdk/TelemetrySender.h"

namespace Tarn {

// A text, or what makes it each time an event is sent.
using TelemetryValue = std::variant<std::string, std::function<std::string()>>;

// Gives a family of events a common name prefix and common fields. It must not outlive the sender. Once it is filled,
// any thread may send through it.
class TelemetryEventData {
public:
    TelemetryEventData(const TelemetrySender& sender, std::string eventNamePrefix, std::string keyPrefix = "");

    // Sets the common field "keyPrefix.name", or "name" without a key prefix.
    void Add(const std::string& name, TelemetryValue value);

    // An extra field that has the name of a common one is logged and dropped.
    std::future<Maybe<void>> Send(const std::string& eventName, const TelemetryFields& extra) const;
    void SendV3(const std::string& eventName, const TelemetryFields& extra) const;

private:
    TelemetryFields BuildFields(const std::string& eventName, const TelemetryFields& extra) const;

    const TelemetrySender& sender_;
    std::string eventNamePrefix_;
    std::string keyPrefix_;
    std::map<std::string, TelemetryValue> entries_;
};

}  // namespace Tarn
