#pragma once

#include <vector>

#include "sdk/TelemetryEventData.h"
#include "tests/plugin/HasFields.h"
#include "tests/sdk/PluginFixture.h"

namespace Tarn::Testing {

// A telemetry context whose events reach the stand-in host.
class TelemetryTest : public PluginTest {
protected:
    // The fields of the events of that name, in the order sent.
    std::vector<TextMap> Sent(std::string_view name = "silo__patcher_operation") const {
        std::vector<TextMap> sent;
        for (const StandIn::TelemetryEvent& event : host.services.telemetry.All()) {
            if (event.name == name) sent.push_back(event.fields);
        }
        return sent;
    }

    const TelemetryEventData telemetry{plugin.GetTelemetrySender(), "silo__"};
};

}  // namespace Tarn::Testing
